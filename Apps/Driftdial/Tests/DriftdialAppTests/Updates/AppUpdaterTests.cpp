/*
 * Tests AppUpdater, which holds a platform::Updater and passes each check result to the callback
 * given at construction. The feed address is read from the endpoint settings. With no feed, a
 * check reports notConfigured and sends no request. With a feed served by the fake HTTP server,
 * one check runs by itself once the holder is built, and each checkForUpdates call fetches the
 * feed again.
 */
#include "Driftdial/Updates/AppUpdater.hpp"
#include "Driftdial/Support/EndpointSettings.hpp"

#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace driftdial {
namespace {

using Outcome = platform::UpdateCheckResult::Outcome;

class AppUpdaterTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, so the application guard exists before the HTTP
  // client and the fake server are created, and is destroyed after them.
  platform::testing::ApplicationGuard app;
  platform::HttpClient http;
  platform::testing::FakeHttpServer server;
};

TEST_F(AppUpdaterTest, feedAddressComesFromTheBundleSettings) {
  struct Case {
    const char* contents;
    std::optional<QUrl> feed;
  };
  // Only a non-empty string with an accepted scheme gives a feed. An empty string, a number, a
  // file: address or a missing key all give nullopt.
  const Case cases[] = {
      {R"({"updateFeedURL": "https://updates.example/appcast.xml"})", QUrl("https://updates.example/appcast.xml")},
      {R"({"updateFeedURL": ""})", std::nullopt},
      {R"({"updateFeedURL": 7})", std::nullopt},
      {R"({"updateFeedURL": "file:///etc/passwd"})", std::nullopt},
      {R"({"other": "x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppUpdater::feedURL(*EndpointSettings::fromJson(c.contents)), c.feed) << c.contents;
  }
}

TEST_F(AppUpdaterTest, checkWithoutFeedReportsThatNoSourceIsConfigured) {
  std::vector<platform::UpdateCheckResult> shown;
  AppUpdater holder(std::make_unique<platform::Updater>(http, std::nullopt, QStringLiteral("0.1.0")),
                    [&](const platform::UpdateCheckResult& result) { shown.push_back(result); });
  // The controller counts as started even when no feed is configured.
  EXPECT_TRUE(holder.controller().isStarted());
  const auto result = QCoro::waitFor(holder.checkForUpdates());
  EXPECT_EQ(result.outcome, Outcome::notConfigured);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(AppUpdater::message(shown.front()),
            QStringLiteral("No update source is configured for this copy of Driftdial."));
  // Without a feed the updater never contacts the server.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AppUpdaterTest, newerListedVersionIsShownAtStartAndOnRequest) {
  server.setReply("/appcast.xml", 200,
                  R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
                     <item><sparkle:version>9.1</sparkle:version></item></channel></rss>)",
                  "application/rss+xml");
  std::vector<platform::UpdateCheckResult> shown;
  AppUpdater holder(
      std::make_unique<platform::Updater>(http, server.url(QStringLiteral("/appcast.xml")), QStringLiteral("0.1.0")),
      [&](const platform::UpdateCheckResult& result) { shown.push_back(result); });
  // The start-up check is asynchronous, so the test polls until the callback has fired once before
  // it asks for a second check.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return shown.size() == 1; })) << "the check at start";
  QCoro::waitFor(holder.checkForUpdates());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(AppUpdater::message(shown.back()), QStringLiteral("Driftdial 9.1 is available."));
  // Two fetches: one from the start-up check and one from the explicit checkForUpdates call.
  EXPECT_EQ(server.requestCount("/appcast.xml"), 2);
}

}  // namespace
}  // namespace driftdial
