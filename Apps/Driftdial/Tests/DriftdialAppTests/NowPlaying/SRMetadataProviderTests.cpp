/*
 * Tests the Swedish now-playing provider against a fake server that serves recorded replies or
 * error statuses at the playlist, schedule and paged channel-list addresses. Each test asks
 * through fetch or numericId, then checks the answer and the requests the server counted. The case
 * loops call the fixture's SetUp again before serving each case's replies.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "NowPlaying/NowPlayingProviderTestSupport.hpp"
#include "TestChannels.hpp"

namespace {

namespace sr_metadata_provider_tests {

using namespace std::chrono_literals;
using driftdial::NowPlayingInfo;
using driftdial::testing::channelsPage;
using driftdial::testing::kP3Playlist;
using driftdial::testing::kP3Schedule;
using driftdial::testing::makeChannel;
using driftdial::testing::millis;
using driftdial::testing::NowPlayingProviderTest;
using platform::testing::waitUntil;

TEST_F(NowPlayingProviderTest, swedishSongWinsWithTheEpisodesProgrammeAndEndTime) {
  serve(kP3Playlist, "sr_playlist_rightnow.json");
  serve(kP3Schedule, "sr_scheduledepisodes_rightnow.json");

  // The song's title and artist come from the playlist, while the programme name and end time come
  // from the scheduled episode.
  const Answer answer = fetch(*sr, makeChannel("se_p3", "P3"));
  EXPECT_EQ(answer, (NowPlayingInfo{"Dancing Queen", "ABBA", "Morgonpasset", "se_p3", millis(1'700'000'180'000)}));
  // Cutting at '?' counts requests by path alone, whatever query the provider adds.
  EXPECT_EQ(server->requestCount(kP3Playlist.left(kP3Playlist.indexOf('?'))), 1);
  EXPECT_EQ(server->requests().size(), 2);
  EXPECT_EQ(channelListRequests(), 0) << "a channel of the built-in table needs no channel list";
}

TEST_F(NowPlayingProviderTest, swedishEpisodeStandsInForAMissingOrBlankSong) {
  struct Case {
    const char* what;
    const char* playlist;  // nullptr: the playlist request fails with 500
    const char* schedule;  // nullptr: the schedule request fails with 500
    Answer expected;
  };
  // When no usable song is found, the episode's title stands as the title and the artist is left
  // empty.
  const Answer episode =
      NowPlayingInfo{"Morgonpasset i P3", std::nullopt, "Morgonpasset", "se_p3", millis(1'700'010'000'000)};
  const Case cases[] = {
      {"blank artist loses to the episode", "sr_playlist_blank_artist.json", "sr_scheduledepisodes_rightnow.json",
       episode},
      {"failed song request", nullptr, "sr_scheduledepisodes_rightnow.json", episode},
      {"blank artist and failed episode request", "sr_playlist_blank_artist.json", nullptr, std::nullopt},
      {"both failed", nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.playlist)
      serve(kP3Playlist, c.playlist);
    else
      server->setReply(kP3Playlist, 500, "{}");
    if (c.schedule)
      serve(kP3Schedule, c.schedule);
    else
      server->setReply(kP3Schedule, 500, "{}");
    // The episode covers a blank artist or a failed song request, but with no episode there is no
    // answer, even if a song with a blank artist exists.
    EXPECT_EQ(fetch(*sr, makeChannel("se_p3", "P3")), c.expected);
  }
}

TEST_F(NowPlayingProviderTest, swedishChannelListResolvesByStreamAddressOrNameOnce) {
  serve(channelsPage(1), "sr_channels_page1.json");
  serve(channelsPage(2), "sr_channels_page2.json");
  serve(channelsPage(3), "sr_channels_page3.json");

  const auto byStream = makeChannel("se_event", "Evenemang", "https://sverigesradio.se/topsy/direkt/9001-hi.mp3");
  // Padded with spaces and a newline and written in capitals, this name still resolves to 9200, so
  // name matching ignores that padding and case.
  const auto byName = makeChannel("se_p4x", "  P4 EXTRA\n", "https://elsewhere.test/x.mp3");
  const auto unknown = makeChannel("se_nowhere", "Nowhere");

  // The first miss reads every page until the pagination says there are no more.
  EXPECT_EQ(QCoro::waitFor(sr->numericId(byStream)), 9001);
  EXPECT_EQ(channelListRequests(), 3) << "pages 1, 2 and 3";
  EXPECT_EQ(QCoro::waitFor(sr->numericId(byName)), 9200);
  EXPECT_EQ(sr->imageURL(9200), "https://static-cdn.sr.se/images/9200/p4extra.jpg");
  EXPECT_EQ(sr->imageURL(9100), std::nullopt);

  // Two fetches for a channel the loaded list lacks add no request, since the list is not read
  // again.
  EXPECT_EQ(fetch(*sr, unknown), std::nullopt);
  EXPECT_EQ(fetch(*sr, unknown), std::nullopt);
  EXPECT_EQ(channelListRequests(), 3) << "an unresolvable channel costs no further request";
  EXPECT_EQ(server->requests().size(), 3);
}

TEST_F(NowPlayingProviderTest, swedishChannelListStopsAtAFailedPageAndKeepsWhatItRead) {
  serve(channelsPage(1), "sr_channels_page1.json");
  server->setReply(channelsPage(2), 503, "busy");
  serve(channelsPage(3), "sr_channels_page3.json");

  // Page 1 still gives P1 after page 2 fails; P4 Extra, which needs later pages, stays unresolved,
  // and page 3 is never asked for.
  EXPECT_EQ(QCoro::waitFor(sr->numericId(makeChannel("se_p1x", "P1"))), 132);
  EXPECT_EQ(QCoro::waitFor(sr->numericId(makeChannel("se_p4x", "P4 Extra"))), std::nullopt);
  EXPECT_EQ(channelListRequests(), 2);
  EXPECT_EQ(server->requestCount(channelsPage(3)), 0);
}

TEST_F(NowPlayingProviderTest, swedishChannelListTrustsNoEndlessPageCount) {
  struct Case {
    const char* what;
    QByteArray page;
    int expectedRequests;
  };
  const Case cases[] = {
      {"huge totalpages is bounded", R"({"channels":[],"pagination":{"totalpages":9000000000}})",
       int(driftdial::SRMetadataProvider::kMaxPages)},
      {"page without pagination ends the load", R"({"channels":[{"id":1,"name":"A"}]})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // This reply matches the path without its query, so every page number gets the same body.
    server->setReply("/api/v2/channels", 200, c.page);
    EXPECT_EQ(QCoro::waitFor(sr->numericId(makeChannel("se_x", "X"))), std::nullopt);
    EXPECT_EQ(channelListRequests(), c.expectedRequests);
  }
}

TEST_F(NowPlayingProviderTest, twoConcurrentSwedishMissesShareOneChannelListLoad) {
  serve(channelsPage(1), "sr_channels_page1.json");
  serve(channelsPage(2), "sr_channels_page2.json");
  serve(channelsPage(3), "sr_channels_page3.json");
  // Slow replies hold the first page, so the second lookup starts while the first load is still
  // pending.
  server->setSlowReplies(true);

  // An empty outer optional means the coroutine has not finished, and an empty inner one means the
  // id was not found.
  std::optional<std::optional<std::int64_t>> first, second;
  auto run = [](std::shared_ptr<driftdial::SRMetadataProvider> provider, driftdial::Channel channel,
                std::optional<std::optional<std::int64_t>>& out) -> QCoro::Task<> {
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto lookingUp = provider->numericId(std::move(channel));
    out = co_await lookingUp;
  };
  run(sr, makeChannel("se_a", "P1"), first);
  run(sr, makeChannel("se_b", "P4 Extra"), second);
  ASSERT_TRUE(waitUntil([&] { return channelListRequests() == 1; }));
  server->setSlowReplies(false);

  ASSERT_TRUE(waitUntil([&] { return first && second; }));
  EXPECT_EQ(*first, 132);
  EXPECT_EQ(*second, 9200);
  // Only one request for page 1 shows that the second lookup joined the running load.
  EXPECT_EQ(server->requestCount(channelsPage(1)), 1) << "the second miss waited for the first load";
  EXPECT_EQ(channelListRequests(), 3);
}

}  // namespace sr_metadata_provider_tests
}  // namespace
