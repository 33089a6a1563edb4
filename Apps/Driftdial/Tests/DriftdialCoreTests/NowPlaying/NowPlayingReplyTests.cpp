/*
 * Table-driven checks of the reply readers for all three services, using local song, programme and
 * ReplyCase helpers. Here the BBC titles lose spaces and tabs at their ends but keep a trailing
 * line break, and the NRK title is taken untouched. The SR part checks nowPlaying, which chooses
 * between the current playlist song and the scheduled episode. It also checks the strict decoders
 * for the channel list, playlist and schedule replies, where an empty outer optional means the
 * body was rejected.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DriftdialCore/NowPlaying/BBCSegments.hpp"
#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

namespace {

using driftdial::NowPlayingInfo;
using Answer = std::optional<NowPlayingInfo>;
using std::chrono::system_clock;

// A song answer carries a title and an artist, while a programme answer carries only a title. Both
// have no programme name and no end.
Answer song(std::string title, std::string artist, std::string channelId) {
  return NowPlayingInfo{std::move(title), std::move(artist), std::nullopt, std::move(channelId), std::nullopt};
}
Answer programme(std::string title, std::string channelId) {
  return NowPlayingInfo{std::move(title), std::nullopt, std::nullopt, std::move(channelId), std::nullopt};
}

struct ReplyCase {
  const char* what;
  std::string body;
  Answer expected;
};

// These rows expect trimming to stop at spaces and tabs, so a secondary of tab, Song, newline
// reads as Song followed by the newline.
TEST(BBCSegmentsTest, readsOnlyTheFirstItemWhenItIsOnAir) {
  const std::string id = "gb_radio_1";
  auto item = [](const std::string& type, const std::string& titles, const std::string& offset) {
    return R"({"data":[{"segment_type":)" + type + R"(,"titles":)" + titles + R"(,"offset":)" + offset + "}]}";
  };
  const std::string onAir = R"({"now_playing":true})";
  const ReplyCase cases[] = {
      {"music", item(R"("music")", R"({"primary":"Artist","secondary":"Song"})", onAir), song("Song", "Artist", id)},
      {"music trimmed, line break kept", item(R"("music")", R"({"primary":" Artist\t","secondary":"\tSong\n"})", onAir),
       song("Song\n", "Artist", id)},
      {"music without secondary", item(R"("music")", R"({"primary":"Artist"})", onAir), std::nullopt},
      {"music with blank secondary", item(R"("music")", R"({"primary":"Artist","secondary":"  "})", onAir),
       std::nullopt},
      {"speech", item(R"("speech")", R"({"primary":"Newsbeat","secondary":"x"})", onAir), programme("Newsbeat", id)},
      {"speech with only a secondary title", item(R"("speech")", R"({"secondary":"Newsbeat"})", onAir), std::nullopt},
      {"capitalised type", item(R"("Music")", R"({"primary":"A","secondary":"S"})", onAir), std::nullopt},
      {"other type", item(R"("jingle")", R"({"primary":"A","secondary":"S"})", onAir), std::nullopt},
      {"no type", R"({"data":[{"titles":{"primary":"A","secondary":"S"},"offset":{"now_playing":true}}]})",
       std::nullopt},
      {"now_playing false", item(R"("music")", R"({"primary":"A","secondary":"S"})", R"({"now_playing":false})"),
       std::nullopt},
      {"now_playing missing", item(R"("music")", R"({"primary":"A","secondary":"S"})", "{}"), std::nullopt},
      {"now_playing as text", item(R"("music")", R"({"primary":"A","secondary":"S"})", R"({"now_playing":"true"})"),
       std::nullopt},
      {"no offset", R"({"data":[{"segment_type":"music","titles":{"primary":"A","secondary":"S"}}]})", std::nullopt},
      {"titles null", item(R"("speech")", "null", onAir), std::nullopt},
      {"title as number", item(R"("music")", R"({"primary":7,"secondary":"S"})", onAir), std::nullopt},
      {"first item fails, second would qualify",
       R"({"data":[{"segment_type":"music","titles":{"primary":"A"},"offset":{"now_playing":true}},)"
       R"({"segment_type":"music","titles":{"primary":"B","secondary":"T"},"offset":{"now_playing":true}}]})",
       std::nullopt},
      {"bad type in a later item rejects the document",
       R"({"data":[{"segment_type":"music","titles":{"primary":"A","secondary":"S"},"offset":{"now_playing":true}},)"
       R"({"segment_type":5}]})",
       std::nullopt},
      {"empty data", R"({"data":[]})", std::nullopt},
      {"no data", R"({"items":[]})", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driftdial::bbc::nowPlayingFromSegments(c.body, id), c.expected);
  }
}

TEST(NRKMetadataTest, takesThePreplayTitleAsItIs) {
  const std::string id = "no_nrk_p1";
  // The title is expected byte for byte, including its leading spaces and newline.
  const ReplyCase cases[] = {
      {"title", R"({"preplay":{"titles":{"title":"Nitimen","subtitle":"x"}},"other":1})", programme("Nitimen", id)},
      {"empty title", R"({"preplay":{"titles":{"title":""}}})", programme("", id)},
      {"untrimmed", R"({"preplay":{"titles":{"title":"  Nitimen \n"}}})", programme("  Nitimen \n", id)},
      {"title as number", R"({"preplay":{"titles":{"title":5}}})", std::nullopt},
      {"no title", R"({"preplay":{"titles":{}}})", std::nullopt},
      {"titles not an object", R"({"preplay":{"titles":"Nitimen"}})", std::nullopt},
      {"no preplay", R"({"titles":{"title":"Nitimen"}})", std::nullopt},
      {"array at the top", R"([{"preplay":{"titles":{"title":"Nitimen"}}}])", std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driftdial::nrk::nowPlayingFromMetadata(c.body, id), c.expected);
  }
}

TEST(SRRepliesTest, songWinsOnlyWithNonBlankArtistAndTitle) {
  using driftdial::sr::PlaylistSong;
  using driftdial::sr::ScheduleEpisode;
  using driftdial::sr::ScheduleProgram;
  const std::string id = "se_p3";
  // 1700000000000 ms is the song's stop time, used as the expected end of every song answer.
  const system_clock::time_point end{std::chrono::milliseconds(1'700'000'000'000)};
  // The episode ends 100000 ms later, at end + 100 s; its +0100 suffix does not move it.
  const ScheduleEpisode episode{"Morgonpasset", "/Date(1700000100000+0100)/", ScheduleProgram{"P3 Morgon"}};
  // Empty title, no end time and no programme.
  const ScheduleEpisode bareEpisode{"", std::nullopt, std::nullopt};
  const auto songWith = [](std::optional<std::string> title, std::optional<std::string> artist) {
    return PlaylistSong{std::move(title), std::move(artist), "/Date(1700000000000)/"};
  };
  struct Case {
    const char* what;
    std::optional<PlaylistSong> song;
    std::optional<ScheduleEpisode> episode;
    Answer expected;
  };
  // A song wins only if its title and artist are both present and non-blank after trimming. It
  // then takes the programme name from the episode's program and its end from its own stop time.
  // Otherwise the episode answers with its title, programme name and end. If neither is usable,
  // there is no answer.
  const Case cases[] = {
      {"song with programme", songWith("Song", "Artist"), episode,
       NowPlayingInfo{"Song", "Artist", "P3 Morgon", id, end}},
      {"song trimmed, line break kept", songWith("\tSong\n", "  Artist  "), std::nullopt,
       NowPlayingInfo{"Song\n", "Artist", std::nullopt, id, end}},
      {"blank artist loses to the episode", songWith("Song", " \t "), episode,
       NowPlayingInfo{"Morgonpasset", std::nullopt, "P3 Morgon", id, end + std::chrono::seconds(100)}},
      {"no title loses to the episode", songWith(std::nullopt, "Artist"), episode,
       NowPlayingInfo{"Morgonpasset", std::nullopt, "P3 Morgon", id, end + std::chrono::seconds(100)}},
      {"blank artist and no episode", songWith("Song", ""), std::nullopt, std::nullopt},
      {"episode without programme or end", std::nullopt, bareEpisode,
       NowPlayingInfo{"", std::nullopt, std::nullopt, id, std::nullopt}},
      {"song and an episode without programme", songWith("Song", "Artist"), bareEpisode,
       NowPlayingInfo{"Song", "Artist", std::nullopt, id, end}},
      {"stop time without digits", PlaylistSong{"Song", "Artist", "/Date()/"}, std::nullopt,
       NowPlayingInfo{"Song", "Artist", std::nullopt, id, std::nullopt}},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driftdial::sr::nowPlaying(c.song, c.episode, id), c.expected);
  }
}

TEST(SRRepliesTest, decodesStrictlyAndTreatsNullAsAbsent) {
  using namespace driftdial::sr;
  // Two channels: the first has an image and live audio, and the second has a null image that
  // decodes as absent.
  const auto channels = decodeChannelsResponse(
      R"({"channels":[{"id":132,"name":"P1","image":"https://img/p1.png","liveaudio":{"url":"https://live/p1.mp3"}},)"
      R"({"id":5,"name":"X","image":null}],"pagination":{"totalpages":3,"page":1}})");
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->totalpages, 3);
  ASSERT_EQ(channels->channels.size(), 2u);
  EXPECT_EQ(channels->channels[0].liveaudio->url, "https://live/p1.mp3");
  EXPECT_EQ(channels->channels[1].image, std::nullopt);

  // Each of these is rejected: pagination missing, an id given as text, liveaudio without a url,
  // totalpages given as text, and an array at the top.
  for (const char* bad :
       {R"({"channels":[]})", R"({"channels":[{"id":"132","name":"P1"}],"pagination":{"totalpages":1}})",
        R"({"channels":[{"id":1,"name":"P1","liveaudio":{}}],"pagination":{"totalpages":1}})",
        R"({"channels":[],"pagination":{"totalpages":"2"}})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeChannelsResponse(bad));
  }

  // The outer optional says the body decoded. An empty inner optional means no song, whether
  // playlist is missing or song is null.
  EXPECT_EQ(decodePlaylistResponse("{}"), std::optional<std::optional<PlaylistSong>>(std::in_place));
  EXPECT_EQ(decodePlaylistResponse(R"({"playlist":{"song":null}})"),
            std::optional<std::optional<PlaylistSong>>(std::in_place));
  const auto played = decodePlaylistResponse(R"({"playlist":{"song":{"title":"T","stoptimeutc":"/Date(1)/"}}})");
  ASSERT_TRUE(played && *played);
  // A missing artist decodes as absent rather than failing.
  EXPECT_EQ((*played)->artist, std::nullopt);
  // A wrong type anywhere, such as a numeric title or a playlist given as an array, rejects the
  // body.
  EXPECT_FALSE(decodePlaylistResponse(R"({"playlist":{"song":{"title":5}}})"));
  EXPECT_FALSE(decodePlaylistResponse(R"({"playlist":[]})"));

  // The extra id inside program is ignored.
  const auto scheduled = decodeScheduleResponse(
      R"({"channel":{"currentscheduledepisode":{"title":"Ekot","program":{"name":"Ekot","id":4}}}})");
  ASSERT_TRUE(scheduled && *scheduled);
  EXPECT_EQ((*scheduled)->program->name, "Ekot");
  // Rejected: an episode that carries only a stoptimeutc, and a program object with no name.
  EXPECT_FALSE(decodeScheduleResponse(R"({"channel":{"currentscheduledepisode":{"stoptimeutc":"x"}}})"));
  EXPECT_FALSE(decodeScheduleResponse(R"({"channel":{"currentscheduledepisode":{"title":"E","program":{}}}})"));
}

}  // namespace
