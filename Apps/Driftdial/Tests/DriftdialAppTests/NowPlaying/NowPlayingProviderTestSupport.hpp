#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DriftdialTestPaths.hpp"
#include "Driftdial/NowPlaying/MetadataProvider.hpp"
#include "Driftdial/NowPlaying/SRMetadataProvider.hpp"
#include "DriftdialCore/NowPlaying/MetadataEndpoints.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace driftdial::testing {

// Recorded broadcaster replies and the loopback server that serves them to the
// now-playing providers under test.
inline const QString kNowPlayingFixtures =
    QString::fromUtf8(testpaths::kTestDataDir) + QStringLiteral("/Tests/DriftdialAppTests/Fixtures/NowPlaying/");
inline const QByteArray kP3Playlist = "/api/v2/playlists/rightnow?channelid=164&format=json";
inline const QByteArray kP3Schedule = "/api/v2/scheduledepisodes/rightnow?channelid=164&format=json";

inline QByteArray channelsPage(int page) {
  return "/api/v2/channels?format=json&page=" + QByteArray::number(page) + "&size=100";
}

inline std::chrono::system_clock::time_point millis(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// Every service's endpoint points at one loopback server.
class NowPlayingProviderTest : public ::testing::Test {
 protected:
  using Answer = std::optional<NowPlayingInfo>;

  void SetUp() override {
    platform::testing::ensureApplication();
    server = std::make_unique<platform::testing::FakeHttpServer>();
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    endpoints = {base, base, base};
    sr = std::make_shared<SRMetadataProvider>(http, endpoints);
  }
  void serve(const QByteArray& path, const char* fixture) {
    ASSERT_TRUE(server->setReplyFromFile(path, kNowPlayingFixtures + QString::fromLatin1(fixture)));
  }
  Answer fetch(MetadataProvider& provider, const Channel& channel) {
    return QCoro::waitFor(provider.fetchNowPlaying(channel));
  }
  int channelListRequests() const { return server->requestCount("/api/v2/channels"); }

  platform::HttpClient http;
  std::unique_ptr<platform::testing::FakeHttpServer> server;
  MetadataEndpoints endpoints;
  std::shared_ptr<SRMetadataProvider> sr;
};

}  // namespace driftdial::testing
