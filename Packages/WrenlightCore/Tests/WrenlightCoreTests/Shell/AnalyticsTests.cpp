/*
 * Tests the usage-event sender: the static eventBody and appVersion helpers, how an endpoint is
 * chosen from the configured host, and delivery to a local fake HTTP server that answers 202 on
 * /api/event. Sending is asynchronous, so each delivery test polls the server with waitUntil
 * instead of checking right after track(). Tests that must show nothing was sent follow the silent
 * sends with one event from a configured instance, then count what arrived.
 */
#include "WrenlightCore/Shell/Analytics.hpp"

#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTcpServer>

#include <algorithm>
#include <memory>
#include <thread>

namespace wrenlight {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

// A body that is not a JSON object parses to an empty object, so a malformed body shows up as a
// failed comparison.
QJsonObject parse(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

class AnalyticsTest : public ::testing::Test {
 protected:
  // Every send in every test reaches this reply; the server and the application guard live for one
  // test only.
  AnalyticsTest() { server.setReply("/api/event", 202, "ok", "text/plain"); }

  Analytics::Configuration configured() const {
    return {QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())), QStringLiteral("radio.example")};
  }

  platform::testing::ApplicationGuard app;
  FakeHttpServer server;
};

TEST_F(AnalyticsTest, eventBodyHasExactlyTheFixedMembersAndTheProperties) {
  const struct {
    const char* name;
    Analytics::Properties props;
    const char* expected;
  } cases[] = {
      {"App Launched",
       {},
       R"({"domain":"radio.example","name":"App Launched","url":"app://radio.example/app-launched"})"},
      {"Two  Blanks", {}, R"({"domain":"radio.example","name":"Two  Blanks","url":"app://radio.example/two--blanks"})"},
      // Only blanks become "-": tabs and punctuation stay.
      {"Up\tDate!", {}, R"({"domain":"radio.example","name":"Up\tDate!","url":"app://radio.example/up\tdate!"})"},
      {"Channel Played",
       {{QStringLiteral("channel"), QStringLiteral("P1 \"Musik\"")}, {QStringLiteral("app"), QStringLiteral("Ä")}},
       R"({"domain":"radio.example","name":"Channel Played","url":"app://radio.example/channel-played",)"
       R"("props":{"app":"Ä","channel":"P1 \"Musik\""}})"},
  };
  for (const auto& c : cases) {
    // eventBody is static, so no host or network is involved. The props member appears only when
    // the properties are non-empty.
    const QByteArray body = Analytics::eventBody(QStringLiteral("radio.example"), QString::fromUtf8(c.name), c.props);
    // Member order is not fixed: compare as JSON.
    EXPECT_EQ(parse(body), parse(QByteArray(c.expected))) << body.toStdString();
    // The body must be compact JSON on a single line, even when a name holds an escaped control
    // character such as the tab.
    EXPECT_FALSE(body.contains('\n')) << "compact";
  }
}

TEST_F(AnalyticsTest, eventsArePostedWithTheFixedHeaders) {
  // The version set here becomes the "version" property of App Launched, while the User-Agent
  // checked below stays fixed regardless of it.
  QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
  Analytics analytics(configured());
  ASSERT_EQ(analytics.endpoint(), QUrl(QStringLiteral("http://127.0.0.1:%1/api/event").arg(server.port())));

  analytics.appLaunched(QStringLiteral("Test Radio"));
  analytics.channelPlayed(QStringLiteral("P1"), QStringLiteral("Test Radio"));
  analytics.updateOffered(QStringLiteral("2.1"), QStringLiteral("2.2"), QStringLiteral("Test Radio"));
  // The three events go out asynchronously, so the test waits for all of them before inspecting.
  // Arrival order is not relied on, because events are keyed by name below.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3; }));

  QMap<QString, QJsonObject> byName;
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/event");
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Wrenlight/1.0 (macOS)"));
    // No Cookie header may be present on any event.
    EXPECT_FALSE(request.header("Cookie"));
    const QJsonObject event = parse(request.body);
    byName.insert(event.value(QStringLiteral("name")).toString(), event);
  }
  const QJsonObject launched = byName.value(QStringLiteral("App Launched"));
  EXPECT_EQ(launched.value(QStringLiteral("url")).toString(), QStringLiteral("app://radio.example/app-launched"));
  // App Launched carries app, version and the system's pretty product name. Channel Played and
  // Update Offered carry their own arguments plus app, with no version or os.
  EXPECT_EQ(launched.value(QStringLiteral("props")).toObject(),
            (QJsonObject{{QStringLiteral("app"), QStringLiteral("Test Radio")},
                         {QStringLiteral("version"), QStringLiteral("2.1")},
                         {QStringLiteral("os"), QSysInfo::prettyProductName()}}));
  EXPECT_EQ(byName.value(QStringLiteral("Channel Played")).value(QStringLiteral("props")).toObject(),
            (QJsonObject{{QStringLiteral("channel"), QStringLiteral("P1")}, {QStringLiteral("app"), "Test Radio"}}));
  EXPECT_EQ(byName.value(QStringLiteral("Update Offered")).value(QStringLiteral("props")).toObject(),
            (QJsonObject{{QStringLiteral("from"), QStringLiteral("2.1")},
                         {QStringLiteral("to"), QStringLiteral("2.2")},
                         {QStringLiteral("app"), QStringLiteral("Test Radio")}}));
}

TEST_F(AnalyticsTest, applicationWithoutVersionSendsQuestionMark) {
  QCoreApplication::setApplicationVersion(QString());
  // An empty application version is reported as "?".
  EXPECT_EQ(Analytics::appVersion(), QStringLiteral("?"));
}

TEST_F(AnalyticsTest, nothingIsSentWithoutAConfiguredHost) {
  // Plain http only to this machine: events for elsewhere go over https or not at all.
  const std::optional<QUrl> unusable[] = {std::nullopt,
                                          QUrl(),
                                          QUrl(QStringLiteral("ftp://127.0.0.1/")),
                                          QUrl(QStringLiteral("http://")),
                                          QUrl(QStringLiteral("http://events.invalid")),
                                          QUrl(QStringLiteral("http://10.0.0.1:8080"))};
  for (const auto& host : unusable) {
    Analytics silent({host, QStringLiteral("radio.example")});
    // endpoint() is empty for every one of these hosts, and the sends that follow must quietly do
    // nothing.
    EXPECT_FALSE(silent.endpoint());
    silent.appLaunched(QStringLiteral("Test Radio"));
    silent.track(QStringLiteral("Channel Played"), {{QStringLiteral("channel"), QStringLiteral("P1")}});
  }
  // A configured instance's event, sent last, arrives after anything sent before it would have.
  Analytics configuredAnalytics(configured());
  configuredAnalytics.track(QStringLiteral("Marker"));
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  // One more turn of the event loop gives any late delivery a chance to land before the count is
  // taken.
  QCoreApplication::processEvents();
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(parse(server.requests().front().body).value(QStringLiteral("name")).toString(), QStringLiteral("Marker"));
}

TEST_F(AnalyticsTest, anHttpsHostOrAHostOfThisMachineIsAnEndpoint) {
  const struct {
    const char* host;
    const char* endpoint;
  } cases[] = {
      {"https://events.invalid", "https://events.invalid/api/event"},
      {"https://events.invalid:8443/base?x=1", "https://events.invalid:8443/api/event"},
      {"http://localhost:9", "http://localhost:9/api/event"},
      {"http://[::1]:9", "http://[::1]:9/api/event"},
      {"http://127.0.0.2:9", "http://127.0.0.2:9/api/event"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(Analytics({QUrl(QString::fromLatin1(c.host)), QStringLiteral("x")}).endpoint(),
              QUrl(QString::fromLatin1(c.endpoint)));
  }
}

TEST_F(AnalyticsTest, eventsMayBeTrackedFromAnyThread) {
  Analytics analytics(configured());
  std::thread worker([&] { analytics.track(QStringLiteral("From A Worker")); });
  // Joining shows that track() returned on the worker; the delivery itself may still be in flight.
  worker.join();
  // Made on a worker thread too, as the first use of shared() may be.
  std::unique_ptr<Analytics> madeElsewhere;
  std::thread maker([&] {
    madeElsewhere = std::make_unique<Analytics>(configured());
    madeElsewhere->track(QStringLiteral("Made Elsewhere"));
  });
  maker.join();
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
  QStringList names;
  for (const auto& request : server.requests()) names << parse(request.body).value(QStringLiteral("name")).toString();
  // Sorted because the two events may arrive in either order.
  names.sort();
  EXPECT_EQ(names, QStringList({"From A Worker", "Made Elsewhere"}));
}

TEST_F(AnalyticsTest, unreachableEndpointCostsTheCallerNothing) {
  // A port that was free a moment ago: connections are refused.
  QTcpServer probe;
  // Port 0 lets the system pick a free port. Closing the listener then leaves that port refusing
  // connections.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  Analytics unreachable({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), QStringLiteral("x")});
  unreachable.track(QStringLiteral("Lost"));
  unreachable.track(QStringLiteral("Lost Too"));

  // The failures go unnoticed and do not hold up another sender's event.
  Analytics reachable(configured());
  reachable.track(QStringLiteral("Arrives"));
  // Exactly one request arrives: the failed sends reached nothing else and did not delay this one.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  EXPECT_EQ(parse(server.requests().front().body).value(QStringLiteral("name")).toString(), QStringLiteral("Arrives"));
}

TEST_F(AnalyticsTest, aReplyHeadWithoutEndIsCutAndTheNextEventStillGoes) {
  // Nobody reads the answer, but it is read: a head of header lines without end
  // is given up at the reader's cap and the connection hung up, and the session
  // then sends the next event.
  server.setEndlessHeaders("/api/event");
  Analytics analytics(configured());
  analytics.track(QStringLiteral("Endless"));
  // The request is recorded even though its reply never ends.
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/api/event") == 1; }));
  // The long limit allows for the time the reader needs before it gives up on the header lines.
  EXPECT_TRUE(waitUntil([&] { return server.openEndlessStreams() == 0; }, std::chrono::seconds(30)))
      << "the endless reply's connection is still open";

  // Replies are normal again, and the same Analytics instance must still deliver.
  server.setEndlessHeaders("/api/event", false);
  analytics.track(QStringLiteral("Next"));
  // any_of is used because the list also holds the earlier Endless request.
  EXPECT_TRUE(waitUntil([&] {
    const auto& requests = server.requests();
    return std::any_of(requests.begin(), requests.end(), [](const FakeHttpServer::Request& request) {
      return parse(request.body).value(QStringLiteral("name")).toString() == u"Next";
    });
  }));
}

}  // namespace
}  // namespace wrenlight
