/*
 * Tests the Swedish provider's two layers. The decoders turn JSON replies into optional structs,
 * and nowPlaying chooses between the current song and the scheduled episode. A song wins only when
 * its title and artist are both non-blank after trimming. Otherwise the episode's title is used,
 * with its programme name and its own end time. The decoders reject wrong types and missing
 * required keys, but read null, or an absent playlist or song, as no song.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NowPlayingAnswers.hpp"
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

namespace {

using driftdial::NowPlayingInfo;
using driftdial::testing::Answer;
using std::chrono::system_clock;

TEST(SRResponsesTest, songWinsOnlyWithNonBlankArtistAndTitle) {
  using driftdial::sr::PlaylistSong;
  using driftdial::sr::ScheduleEpisode;
  using driftdial::sr::ScheduleProgram;
  const std::string id = "se_p3";
  // 1'700'000'000'000 ms is the song's /Date(...)/ stop time, so a winning song ends exactly here.
  const system_clock::time_point end{std::chrono::milliseconds(1'700'000'000'000)};
  // The episode stops at 1700000100000 ms, 100 s after the song. The expected records place its
  // end at end + 100 s, so the +0100 suffix does not shift it.
  const ScheduleEpisode episode{"Morgonpasset", "/Date(1700000100000+0100)/", ScheduleProgram{"P3 Morgon"}};
  // Has an empty title, no stop time and no programme, yet it still yields a record whose title is
  // empty.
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
  // When the song loses, the end comes from the episode. When the song wins over a bare episode,
  // it keeps the song's own end.
  const Case cases[] = {
      {"song with programme", songWith("Song", "Artist"), episode,
       NowPlayingInfo{"Song", "Artist", "P3 Morgon", id, end}},
      {"song trimmed of spaces and line breaks", songWith("\tDancing Queen\n", " ABBA\r\n"), std::nullopt,
       NowPlayingInfo{"Dancing Queen", "ABBA", std::nullopt, id, end}},
      {"episode title trimmed", std::nullopt, ScheduleEpisode{"\nMorgonpasset \n", std::nullopt, std::nullopt},
       NowPlayingInfo{"Morgonpasset", std::nullopt, std::nullopt, id, std::nullopt}},
      {"blank artist loses to the episode", songWith("Song", " \t\n "), episode,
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

TEST(SRResponsesTest, decodesStrictlyAndTreatsNullAsAbsent) {
  using namespace driftdial::sr;
  // Of the two channels, the second's null image reads as nullopt instead of failing the decode.
  const auto channels = decodeChannelsResponse(
      R"({"channels":[{"id":132,"name":"P1","image":"https://img/p1.png","liveaudio":{"url":"https://live/p1.mp3"}},)"
      R"({"id":5,"name":"X","image":null}],"pagination":{"totalpages":3,"page":1}})");
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->totalpages, 3);
  ASSERT_EQ(channels->channels.size(), 2u);
  EXPECT_EQ(channels->channels[0].liveaudio->url, "https://live/p1.mp3");
  EXPECT_EQ(channels->channels[1].image, std::nullopt);

  // The bad replies are: no pagination, a string id, liveaudio without a url, a string totalpages,
  // and an array at the top level.
  for (const char* bad :
       {R"({"channels":[]})", R"({"channels":[{"id":"132","name":"P1"}],"pagination":{"totalpages":1}})",
        R"({"channels":[{"id":1,"name":"P1","liveaudio":{}}],"pagination":{"totalpages":1}})",
        R"({"channels":[],"pagination":{"totalpages":"2"}})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeChannelsResponse(bad));
  }

  // An outer optional holding an empty inner one means the reply decoded but carries no song. A
  // failed decode is an empty outer optional instead.
  EXPECT_EQ(decodePlaylistResponse("{}"), std::optional<std::optional<PlaylistSong>>(std::in_place));
  EXPECT_EQ(decodePlaylistResponse(R"({"playlist":{"song":null}})"),
            std::optional<std::optional<PlaylistSong>>(std::in_place));
  // A song without an artist still decodes, because artist is optional in PlaylistSong.
  const auto played = decodePlaylistResponse(R"({"playlist":{"song":{"title":"T","stoptimeutc":"/Date(1)/"}}})");
  ASSERT_TRUE(played && *played);
  EXPECT_EQ((*played)->artist, std::nullopt);
  EXPECT_FALSE(decodePlaylistResponse(R"({"playlist":{"song":{"title":5}}})"));
  EXPECT_FALSE(decodePlaylistResponse(R"({"playlist":[]})"));

  const auto scheduled = decodeScheduleResponse(
      R"({"channel":{"currentscheduledepisode":{"title":"Ekot","program":{"name":"Ekot","id":4}}}})");
  ASSERT_TRUE(scheduled && *scheduled);
  EXPECT_EQ((*scheduled)->program->name, "Ekot");
  // An episode with a malformed stop time and no title, or with a program that has no name, fails
  // the whole decode.
  EXPECT_FALSE(decodeScheduleResponse(R"({"channel":{"currentscheduledepisode":{"stoptimeutc":"x"}}})"));
  EXPECT_FALSE(decodeScheduleResponse(R"({"channel":{"currentscheduledepisode":{"title":"E","program":{}}}})"));
}

}  // namespace
