/*
 * Tests the updater that fetches a feed, reads its latest version and compares it with the running
 * version. Feeds are served by a fake HTTP server, and check() drives checkForUpdates to its
 * result. start() runs a background check and hands the result to onBackgroundResult.
 */
#include "Platform/Updater/Updater.hpp"

#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

using Outcome = UpdateCheckResult::Outcome;
using testing::FakeHttpServer;

// The feed's only item lists 0.2.0 as a short version string on its enclosure.
constexpr char kAppcast[] = R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><item><enclosure url="http://127.0.0.1/x" sparkle:shortVersionString="0.2.0"/></item></channel></rss>)";

class UpdaterTest : public ::testing::Test {
 protected:
  UpdateCheckResult check(Updater& updater) { return QCoro::waitFor(updater.checkForUpdates()); }

  testing::ApplicationGuard app;
  FakeHttpServer server;
  HttpClient http;
};

TEST_F(UpdaterTest, withoutAFeedNothingIsFetchedAndItSaysSo) {
  // Having no address and having an empty address both count as no feed: the updater still starts,
  // reports notConfigured and sends no request.
  for (const auto& feed : {std::optional<QUrl>(), std::optional<QUrl>(QUrl())}) {
    Updater updater(http, feed, QStringLiteral("0.1.0"));
    updater.start();
    EXPECT_TRUE(updater.isStarted());
    EXPECT_FALSE(updater.isConfigured());
    EXPECT_EQ(check(updater), (UpdateCheckResult{Outcome::notConfigured, std::nullopt}));
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, feedDecidesBetweenNewerUpToDateAndFailed) {
  server.setReply("/appcast.xml", 200, kAppcast, "application/rss+xml");
  server.setReply("/html", 200, "<html><body>Welcome</body></html>", "text/html");
  server.setReply("/broken", 500, kAppcast, "application/rss+xml");
  struct Case {
    const char* path;
    const char* running;
    UpdateCheckResult expected;
  };
  // 0.10.0 is newer than 0.2.0 numerically, so it counts as up to date. An HTML reply fails, and
  // so does status 500 even with a valid feed body, and a failure reports no version.
  const Case cases[] = {
      {"/appcast.xml", "0.1.0", {Outcome::updateAvailable, QStringLiteral("0.2.0")}},
      {"/appcast.xml", "0.2.0", {Outcome::upToDate, QStringLiteral("0.2.0")}},
      {"/appcast.xml", "0.10.0", {Outcome::upToDate, QStringLiteral("0.2.0")}},
      {"/html", "0.1.0", {Outcome::failed, std::nullopt}},
      {"/broken", "0.1.0", {Outcome::failed, std::nullopt}},
  };
  for (const auto& c : cases) {
    Updater updater(http, server.url(QString::fromLatin1(c.path)), QString::fromLatin1(c.running));
    EXPECT_EQ(check(updater), c.expected) << c.path << " running " << c.running;
  }
}

TEST_F(UpdaterTest, startChecksInTheBackgroundOnce) {
  server.setReply("/appcast.xml", 200, kAppcast, "application/rss+xml");
  Updater updater(http, server.url(QStringLiteral("/appcast.xml")), QStringLiteral("0.1.0"));
  std::vector<UpdateCheckResult> results;
  updater.onBackgroundResult = [&](const UpdateCheckResult& result) { results.push_back(result); };
  // The second start must not begin another check: the feed is fetched once, and the callback
  // reports updateAvailable.
  updater.start();
  updater.start();
  ASSERT_TRUE(testing::waitUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results.front().outcome, Outcome::updateAvailable);
  EXPECT_EQ(server.requestCount("/appcast.xml"), 1);
}

}  // namespace
}  // namespace platform
