/*
 * Tests FreedesktopNotificationCenter against a fake notification server on its own session-bus
 * connection. The fake answers GetCapabilities with a given list and records each Notify call. The
 * fixture first waits to own a lock name, so tests in parallel processes take turns with the
 * global service name. post() adds a request and turns the event loop until the completion says
 * whether the server accepted it. The tests check how title, subtitle, body, identifier and sound
 * map to Notify arguments, that the body is escaped only for a markup server, and that posting
 * without a server fails quietly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserNotifications/FreedesktopNotificationCenter.hpp"

namespace {

using platform::testing::waitUntil;

struct NotifyCall {
  QString appName, summary, body;
  QVariantMap hints;
};

// A stand-in notification server on its own bus connection, recording Notify calls.
class FakeNotificationServer final : public QDBusVirtualObject {
 public:
  // The capability list decides what GetCapabilities answers, and so whether the center escapes
  // markup or sends sound hints.
  explicit FakeNotificationServer(QStringList caps) : capabilities(std::move(caps)) {}

  bool start() {
    // A named connection of its own makes the server a separate bus peer from the center, which
    // uses the shared session bus.
    bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    // Both the object path and the well-known service name must register for the center to reach
    // this server.
    return bus->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
           bus->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~FakeNotificationServer() override {
    // bus stays empty when start was never called, leaving nothing to unregister.
    if (!bus) return;
    bus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
  }

  // Introspection data is left empty, since only handleMessage is exercised.
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("GetCapabilities")) {
      connection.send(message.createReply(QVariant(capabilities)));
      return true;
    }
    if (message.member() == QLatin1String("Notify")) {
      const auto args = message.arguments();
      // Notify's arguments follow the freedesktop order: app name 0, summary 3, body 4, hints 6.
      // Hints arrive as a QDBusArgument, so qdbus_cast turns them into a map.
      calls.push_back({args.value(0).toString(), args.value(3).toString(), args.value(4).toString(),
                       qdbus_cast<QVariantMap>(args.value(6))});
      // The reply id is the call count, so the first notification gets 1, never 0.
      connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
      return true;
    }
    return false;
  }

  QStringList capabilities;
  std::vector<NotifyCall> calls;
  std::optional<QDBusConnection> bus;
};

// Test processes run in parallel on one session bus, and the notification
// service name is global: each test first queues for a lock name, so only one
// of them at a time owns (or deliberately leaves free) the service name.
class FreedesktopNotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a session bus address, these tests are skipped rather than failed.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus";
    platform::testing::ensureApplication();
    lock_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifications-lock"));
    const QString name = QStringLiteral("se.vyk.DriftdialTests.NotificationsLock");
    // QueueService waits in line behind another test process holding the name.
    // DontAllowReplacement keeps the lock from being taken while held. The wait lasts until this
    // connection's unique name owns it, up to two minutes.
    lock_->interface()->registerService(name, QDBusConnectionInterface::QueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
    ASSERT_TRUE(waitUntil([&] { return lock_->interface()->serviceOwner(name).value() == lock_->baseService(); },
                          std::chrono::minutes(2)));
  }
  void TearDown() override {
    // Disconnecting releases the lock name, so the next queued process gets it.
    if (lock_) QDBusConnection::disconnectFromBus(QStringLiteral("notifications-lock"));
  }

  // Posts and waits for the completion; answers whether the server took it.
  std::optional<bool> post(platform::FreedesktopNotificationCenter& center, const platform::NotificationRequest& r) {
    std::optional<bool> delivered;
    // The completion writes delivered by reference. If waitUntil times out, delivered stays empty
    // and the caller's comparison fails.
    center.add(r, [&](bool ok) { delivered = ok; });
    waitUntil([&] { return delivered.has_value(); });
    return delivered;
  }

 private:
  std::optional<QDBusConnection> lock_;
};

TEST_F(FreedesktopNotificationCenterTest, sendsTitleSubtitleLineBodyAndIdentifierHint) {
  FakeNotificationServer server({QStringLiteral("body")});
  ASSERT_TRUE(server.start());
  // An explicit bus and app name are given here, while the other tests use the default
  // constructor.
  platform::FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), QStringLiteral("Driftdial"));

  EXPECT_EQ(post(center, {QStringLiteral("driftdial-se_p1-ABC"),
                          {QStringLiteral("🇸🇪 P1"), QStringLiteral("Morgonpasset"), QStringLiteral("Song <1> & co")}}),
            true);
  EXPECT_EQ(
      post(center, {QStringLiteral("driftdial-se_p1-DEF"), {QStringLiteral("🇸🇪 P1"), {}, QStringLiteral("Talk")}}),
      true);

  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].appName, QStringLiteral("Driftdial"));
  EXPECT_EQ(server.calls[0].summary, QStringLiteral("🇸🇪 P1"));
  // Subtitle and body are joined by a newline. Without body-markup, '<' and '&' go through
  // unescaped.
  EXPECT_EQ(server.calls[0].body, QStringLiteral("Morgonpasset\nSong <1> & co")) << "no markup server: text as is";
  EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("x-driftdial-identifier")).toString(),
            QStringLiteral("driftdial-se_p1-ABC"));
  EXPECT_EQ(server.calls[1].body, QStringLiteral("Talk")) << "no subtitle: no extra line";
  // Without the sound capability, the default request carries no suppress-sound hint.
  EXPECT_FALSE(server.calls[1].hints.contains(QStringLiteral("suppress-sound")));
}

TEST_F(FreedesktopNotificationCenterTest, escapesMarkupWhenTheServerReadsIt) {
  FakeNotificationServer server({QStringLiteral("body"), QStringLiteral("body-markup")});
  ASSERT_TRUE(server.start());
  platform::FreedesktopNotificationCenter center;

  EXPECT_EQ(post(center, {QStringLiteral("id"),
                          {QStringLiteral("A & B"), QStringLiteral("<b>x</b>"), QStringLiteral("Rock & Roll <live>")}}),
            true);
  ASSERT_EQ(server.calls.size(), 1u);
  // Only the body is escaped when the server reads markup, and the summary stays as plain text.
  EXPECT_EQ(server.calls[0].body, QStringLiteral("&lt;b&gt;x&lt;/b&gt;\nRock &amp; Roll &lt;live&gt;"));
  EXPECT_EQ(server.calls[0].summary, QStringLiteral("A & B")) << "the summary is never markup";
}

TEST_F(FreedesktopNotificationCenterTest, soundHintNamesTheDefaultSoundOrSuppressesIt) {
  FakeNotificationServer server({QStringLiteral("body"), QStringLiteral("sound")});
  ASSERT_TRUE(server.start());
  platform::FreedesktopNotificationCenter center;

  platform::NotificationRequest request{QStringLiteral("id"), {QStringLiteral("t"), {}, QStringLiteral("b")}};
  ASSERT_EQ(post(center, request), true);
  // The same request is posted again with sound turned off.
  request.content.playsSound = false;
  ASSERT_EQ(post(center, request), true);

  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("sound-name")).toString(),
            QStringLiteral("message-new-instant"));
  EXPECT_FALSE(server.calls[0].hints.contains(QStringLiteral("suppress-sound")));
  EXPECT_FALSE(server.calls[1].hints.contains(QStringLiteral("sound-name")));
  // With sound on, the hint names the default sound; with it off, only suppress-sound is sent.
  EXPECT_EQ(server.calls[1].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
}

TEST_F(FreedesktopNotificationCenterTest, withoutAServicePostingFailsQuietly) {
  // Holding the lock keeps other test processes from owning the name. A real notification service
  // on this bus would still fail this assertion.
  ASSERT_FALSE(
      QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
  platform::FreedesktopNotificationCenter center;

  EXPECT_EQ(post(center, {QStringLiteral("id"), {QStringLiteral("t"), {}, QStringLiteral("b")}}), false);
  std::optional<bool> authorized;
  // With no service to answer, authorization is refused.
  center.requestAuthorization([&](bool ok) { authorized = ok; });
  ASSERT_TRUE(waitUntil([&] { return authorized.has_value(); }));
  EXPECT_FALSE(*authorized);

  // Fire and forget with no completion must not trip over anything either.
  center.add({QStringLiteral("id"), {QStringLiteral("t"), {}, QStringLiteral("b")}});
}

}  // namespace
