#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

#include "DriftdialTestPaths.hpp"
#include "Driftdial/NowPlaying/BBCMetadataProvider.hpp"
#include "Driftdial/App/EndpointSettings.hpp"
#include "Driftdial/NowPlaying/GenericMetadataProvider.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/NowPlaying/NRKMetadataProvider.hpp"
#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "TestChannels.hpp"

namespace {

using namespace std::chrono_literals;
using driftdial::NowPlayingInfo;
using driftdial::testing::makeChannel;
using platform::testing::waitUntil;
using Answer = std::optional<NowPlayingInfo>;

const QString kFixtures = QStringLiteral(DRIFTDIAL_TEST_DATA_DIR "/Tests/DriftdialAppTests/Fixtures/NowPlaying/");
const QByteArray kP3Playlist = "/api/v2/playlists/rightnow?channelid=164&format=json";
const QByteArray kP3Schedule = "/api/v2/scheduledepisodes/rightnow?channelid=164&format=json";

QByteArray channelsPage(int page) {
  return "/api/v2/channels?format=json&page=" + QByteArray::number(page) + "&size=100";
}

std::chrono::system_clock::time_point millis(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

class NowPlayingProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ensureApplication();
    server = std::make_unique<platform::testing::FakeHttpServer>();
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    endpoints = {base, base, base};
    sr = std::make_shared<driftdial::SRMetadataProvider>(http, endpoints);
  }
  void serve(const QByteArray& path, const char* fixture) {
    ASSERT_TRUE(server->setReplyFromFile(path, kFixtures + QString::fromLatin1(fixture)));
  }
  Answer fetch(driftdial::MetadataProvider& provider, const driftdial::Channel& channel) {
    return QCoro::waitFor(provider.fetchNowPlaying(channel));
  }
  int channelListRequests() const { return server->requestCount("/api/v2/channels"); }

  platform::HttpClient http;
  std::unique_ptr<platform::testing::FakeHttpServer> server;
  driftdial::MetadataEndpoints endpoints;
  std::shared_ptr<driftdial::SRMetadataProvider> sr;
};

TEST_F(NowPlayingProviderTest, swedishSongWinsWithTheEpisodesProgrammeAndEndTime) {
  serve(kP3Playlist, "sr_playlist_rightnow.json");
  serve(kP3Schedule, "sr_scheduledepisodes_rightnow.json");

  const Answer answer = fetch(*sr, makeChannel("se_p3", "P3"));
  EXPECT_EQ(answer, (NowPlayingInfo{"Dancing Queen\n", "ABBA", "Morgonpasset", "se_p3", millis(1'700'000'180'000)}));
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
    EXPECT_EQ(fetch(*sr, makeChannel("se_p3", "P3")), c.expected);
  }
}

TEST_F(NowPlayingProviderTest, swedishChannelListResolvesByStreamAddressOrNameOnce) {
  serve(channelsPage(1), "sr_channels_page1.json");
  serve(channelsPage(2), "sr_channels_page2.json");
  serve(channelsPage(3), "sr_channels_page3.json");

  const auto byStream = makeChannel("se_event", "Evenemang", "https://sverigesradio.se/topsy/direkt/9001-hi.mp3");
  const auto byName = makeChannel("se_p4x", "  P4 EXTRA\n", "https://elsewhere.test/x.mp3");
  const auto unknown = makeChannel("se_nowhere", "Nowhere");

  EXPECT_EQ(QCoro::waitFor(sr->numericId(byStream)), 9001);
  EXPECT_EQ(channelListRequests(), 3) << "pages 1, 2 and 3";
  EXPECT_EQ(QCoro::waitFor(sr->numericId(byName)), 9200);
  EXPECT_EQ(sr->imageURL(9200), "https://static-cdn.sr.se/images/9200/p4extra.jpg");
  EXPECT_EQ(sr->imageURL(9100), std::nullopt);

  EXPECT_EQ(fetch(*sr, unknown), std::nullopt);
  EXPECT_EQ(fetch(*sr, unknown), std::nullopt);
  EXPECT_EQ(channelListRequests(), 3) << "an unresolvable channel costs no further request";
  EXPECT_EQ(server->requests().size(), 3);
}

TEST_F(NowPlayingProviderTest, swedishChannelListStopsAtAFailedPageAndKeepsWhatItRead) {
  serve(channelsPage(1), "sr_channels_page1.json");
  server->setReply(channelsPage(2), 503, "busy");
  serve(channelsPage(3), "sr_channels_page3.json");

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
    server->setReply("/api/v2/channels", 200, c.page);
    EXPECT_EQ(QCoro::waitFor(sr->numericId(makeChannel("se_x", "X"))), std::nullopt);
    EXPECT_EQ(channelListRequests(), c.expectedRequests);
  }
}

TEST_F(NowPlayingProviderTest, twoConcurrentSwedishMissesShareOneChannelListLoad) {
  serve(channelsPage(1), "sr_channels_page1.json");
  serve(channelsPage(2), "sr_channels_page2.json");
  serve(channelsPage(3), "sr_channels_page3.json");
  server->setSlowReplies(true);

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
  EXPECT_EQ(server->requestCount(channelsPage(1)), 1) << "the second miss waited for the first load";
  EXPECT_EQ(channelListRequests(), 3);
}

TEST_F(NowPlayingProviderTest, britishProviderReadsTheStationFromTheStreamAddress) {
  driftdial::BBCMetadataProvider bbc(http, endpoints);
  serve("/v2/services/bbc_6music/segments/latest?limit=1", "bbc_segments_music.json");
  serve("/v2/services/bbc_radio_fourfm/segments/latest?limit=1", "bbc_segments_speech.json");
  server->setReply("/v2/services/bbc_radio_one/segments/latest", 500, "{}");

  EXPECT_EQ(fetch(bbc, makeChannel("gb_6music", "6 Music", "https://as-hls.live.test/x/bbc_6music.m3u8")),
            (NowPlayingInfo{"Dreams", "Fleetwood Mac", std::nullopt, "gb_6music", std::nullopt}));
  EXPECT_EQ(fetch(bbc, makeChannel("gb_radio_4", "Radio 4", "https://as-hls.live.test/bbc_radio_fourfm/x.m3u8")),
            (NowPlayingInfo{"Newsbeat", std::nullopt, std::nullopt, "gb_radio_4", std::nullopt}));
  EXPECT_EQ(fetch(bbc, makeChannel("gb_radio_1", "Radio 1", "https://x.test/bbc_radio_one.m3u8")), std::nullopt);
  const auto before = server->requests().size();
  EXPECT_EQ(fetch(bbc, makeChannel("gb_local", "Local", "https://x.test/BBC_local.m3u8")), std::nullopt);
  EXPECT_EQ(server->requests().size(), before) << "no station name, no request";
}

TEST_F(NowPlayingProviderTest, norwegianProviderAsksForJsonByChannelName) {
  driftdial::NRKMetadataProvider nrk(http, endpoints);
  serve("/playback/metadata/channel/nrk_p1", "nrk_playback_metadata.json");
  server->setReply("/playback/metadata/channel/nrk_p2", 404, "{}");

  EXPECT_EQ(fetch(nrk, makeChannel("no_nrk_p1", "NRK P1")),
            (NowPlayingInfo{"Nitimen", std::nullopt, std::nullopt, "no_nrk_p1", std::nullopt}));
  ASSERT_EQ(server->requests().size(), 1);
  EXPECT_EQ(server->requests().front().header("Accept"), QByteArray("application/json"));
  EXPECT_EQ(fetch(nrk, makeChannel("no_nrk_p2", "NRK P2")), std::nullopt);
  EXPECT_EQ(fetch(nrk, makeChannel("no_", "Nothing")), std::nullopt);
  EXPECT_EQ(server->requests().size(), 2) << "\"no_\" alone makes no request";
}

TEST_F(NowPlayingProviderTest, unreachableServiceAndGenericChannelsAnswerNothing) {
  driftdial::GenericMetadataProvider generic;
  EXPECT_EQ(fetch(generic, makeChannel("dk_dr_p1", "DR P1")), std::nullopt);

  const std::string closed = "http://127.0.0.1:" + std::to_string(server->port());
  server.reset();  // the port is closed now: connections are refused
  driftdial::NRKMetadataProvider nrk(http, {closed, closed, closed});
  EXPECT_EQ(fetch(nrk, makeChannel("no_nrk_p1", "NRK P1")), std::nullopt);
}

}  // namespace

namespace {

// The app's own manager, wired from the endpoint settings, reaches the services
// named there: here all three point at the loopback server.
TEST(SharedMetadataManagerTest, pollsTheServicesNamedInTheEndpointSettings) {
  platform::testing::ensureApplication();
  platform::testing::FakeHttpServer server;
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("endpoints.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral(R"({"srOpenApiBaseURL":"%1","nrkPlaybackMetadataBaseURL":"%1","bbcSegmentsBaseURL":"%1"})")
            .arg(base)
            .toUtf8());
  }
  qputenv(driftdial::EndpointSettings::kOverrideVariable, path.toLocal8Bit());
  const auto& settings = driftdial::EndpointSettings::shared();
  qunsetenv(driftdial::EndpointSettings::kOverrideVariable);
  if (settings.string(driftdial::EndpointSettingsKeys::srOpenApiBaseURL) != base)
    GTEST_SKIP() << "endpoint settings were loaded earlier in this process";

  ASSERT_TRUE(server.setReplyFromFile(kP3Playlist, kFixtures + QStringLiteral("sr_playlist_rightnow.json")));
  ASSERT_TRUE(server.setReplyFromFile(kP3Schedule, kFixtures + QStringLiteral("sr_scheduledepisodes_rightnow.json")));
  ASSERT_TRUE(server.setReplyFromFile("/playback/metadata/channel/nrk_p1",
                                      kFixtures + QStringLiteral("nrk_playback_metadata.json")));

  auto& manager = driftdial::MetadataManager::shared();
  EXPECT_NE(manager.srProvider(), nullptr);
  std::vector<Answer> answers;
  manager.startPolling(makeChannel("se_p3", "P3"), 60, [&](const Answer& a) { answers.push_back(a); });
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
  manager.startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const Answer& a) { answers.push_back(a); });
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));

  ASSERT_TRUE(answers[0] && answers[1]);
  EXPECT_EQ(answers[0]->title, "Dancing Queen\n");
  EXPECT_EQ(answers[1]->title, "Nitimen");
}

}  // namespace
