#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Driftdial/NowPlaying/GenericMetadataProvider.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/NowPlaying/NRKMetadataProvider.hpp"
#include "NowPlaying/NowPlayingProviderTestSupport.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/Testing/ProcessMemory.hpp"
#include "TestChannels.hpp"

namespace {

namespace nrk_metadata_provider_tests {

using namespace std::chrono_literals;
using driftdial::NowPlayingInfo;
using driftdial::testing::makeChannel;
using driftdial::testing::NowPlayingProviderTest;
using platform::testing::waitUntil;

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

TEST_F(NowPlayingProviderTest, pollingCarriesOnAfterAReplyOfEndlessHeaderLines) {
  // A client with a short response deadline, so the test need not wait the real one.
  platform::HttpClient impatient(2s);
  auto nrk = std::make_shared<driftdial::NRKMetadataProvider>(impatient, endpoints);
  const QByteArray path = "/playback/metadata/channel/nrk_p1";
  serve(path, "nrk_playback_metadata.json");
  server->setEndlessHeaders(path);
  driftdial::MetadataManager manager(
      driftdial::MetadataManager::Providers{sr, nrk, nrk, nrk}, [] { return std::chrono::system_clock::now(); },
      [](std::chrono::nanoseconds, std::shared_ptr<platform::CancelToken> token) {
        return platform::sleepFor(0ms, std::move(token));
      });
  const auto peakBefore = platform::testing::peakResidentBytes();
  std::vector<std::optional<NowPlayingInfo>> answers;
  manager.startPolling(makeChannel("no_nrk_p1", "NRK P1"), 60, [&](const auto& answer) {
    answers.push_back(answer);
    server->setEndlessHeaders(path, false);
  });
  // The polls go on; once the server behaves, one of them reads the song.
  ASSERT_TRUE(waitUntil([&] { return !answers.empty() && answers.back().has_value(); }, 30s));
  EXPECT_EQ(answers.front(), std::nullopt) << "the endless reply ends as a failed poll";
  EXPECT_EQ(answers.back()->title, "Nitimen");
  const auto growth = platform::testing::peakResidentBytes() - peakBefore;
  RecordProperty("peakGrowthBytes", std::to_string(growth));
  EXPECT_LT(growth, 64 * 1024 * 1024);
}

}  // namespace nrk_metadata_provider_tests
}  // namespace
