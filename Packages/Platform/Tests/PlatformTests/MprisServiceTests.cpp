/*
 * Tests that MprisService publishes a NowPlayingCenter and a RemoteCommandCenter on the D-Bus
 * session bus as an MPRIS player. Each fixture test registers the service under a per-process name
 * and then plays the desktop through a second named connection. Replies come from this process's
 * own event loop, so every wait goes through waitUntil. Tests either set state on the centers and
 * read it back as properties, PropertiesChanged or Seeked signals, or send player methods and
 * check which command handlers ran. SetUp enables every command with a recording handler, so each
 * test disables or replaces only what it probes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>

#include "Platform/NowPlaying/MprisService.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

using platform::MprisService;
using platform::NowPlayingCenter;
using platform::RemoteCommandCenter;
using Command = RemoteCommandCenter::Command;
using platform::testing::waitUntil;

namespace {

// Object path and player interface used by every call, listener and dbus-send invocation below.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Records PropertiesChanged as a desktop applet would see it.
class PropertiesListener : public QObject {
  Q_OBJECT
 public:
  // One entry per PropertiesChanged signal for the player interface, in arrival order, each
  // holding only the properties that signal carried.
  QList<QVariantMap> changes;
 public slots:
  void onChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    // Signals for other interfaces on the same path are dropped, so entries concern only the
    // player.
    if (interface == QLatin1String(kPlayer)) changes.append(changed);
  }
};

// Records Seeked as a desktop progress bar would see it.
class SeekedListener : public QObject {
  Q_OBJECT
 public:
  // Positions as the signal carries them, in microseconds, in arrival order.
  QList<qlonglong> positions;
 public slots:
  void onSeeked(qlonglong position) { positions.append(position); }
};

// A nested map inside a received variant map can still be a marshalled QDBusArgument, so it is
// unpacked with qdbus_cast; anything else goes through toMap, which gives an empty map for non-map
// values.
QVariantMap demarshalMap(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}

// Members are built in declaration order: app_ first so the application exists before the centers
// and connections, and service_ after the two centers it is given.
class MprisServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
    // name_ carries the process id, so no other process should already hold it and the service
    // must get exactly that name.
    ASSERT_TRUE(service_.registerOnBus(name_));
    ASSERT_EQ(service_.busName(), name_);
    ASSERT_TRUE(desktop_.isConnected());
    // Every command starts enabled with a handler that appends it to received_, so a test sees
    // exactly which commands a D-Bus call produced and in what order.
    for (int i = 0; i < int(RemoteCommandCenter::kCommandCount); ++i) {
      const auto command = static_cast<Command>(i);
      commands_.setEnabled(command, true);
      commands_.setHandler(command, [this, command] {
        received_.append(command);
        return RemoteCommandCenter::CommandStatus::Success;
      });
    }
  }
  // Dropping the named connection lets the next test's connectToBus with the same name open a
  // fresh one instead of reusing this one.
  void TearDown() override { QDBusConnection::disconnectFromBus(desktop_.name()); }

  // A call from another connection, answered by our event loop.
  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    // The call is asynchronous because the service answering it runs on this thread's event loop;
    // a blocking call would stall the loop that must reply. The reply is returned whether or not
    // it is an error.
    QDBusMessage message = QDBusMessage::createMethodCall(name_, QString::fromLatin1(kPath), interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = desktop_.asyncCall(message, 5000);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    return pending.reply();
  }
  // Reads one player property through Properties.Get; an error or empty reply gives an invalid
  // QVariant, so comparisons against true or false fail instead of crashing.
  QVariant property(const QString& name) {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QString::fromLatin1(kPlayer), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get returns its value wrapped in a QDBusVariant, which is unwrapped here.
    return reply.arguments().first().value<QDBusVariant>().variant();
  }

  platform::testing::ApplicationGuard app_;
  const QString name_ =
      QStringLiteral("org.mpris.MediaPlayer2.driftdialtest.p%1").arg(QCoreApplication::applicationPid());
  NowPlayingCenter nowPlaying_;
  RemoteCommandCenter commands_;
  MprisService service_{nowPlaying_, commands_};
  // Separate connection standing in for the desktop, so calls go through the bus rather than
  // staying inside the service's connection.
  QDBusConnection desktop_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
  QList<Command> received_;
};

TEST_F(MprisServiceTest, titleArtistAndStatusAreReadableWithDbusSend) {
  nowPlaying_.setNowPlayingInfo(
      NowPlayingCenter::Info{QStringLiteral("P3 Din gata"), QStringLiteral("Sveriges Radio"), true, 1.0, 1.0});
  nowPlaying_.setPlaybackState(NowPlayingCenter::PlaybackState::Playing);

  // Runs the external dbus-send tool as an independent client and returns its printed reply.
  auto dbusSend = [&](const QString& property) {
    QProcess process;
    process.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + name_,
                   QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                   QStringLiteral("string:") + QLatin1String(kPlayer), QStringLiteral("string:") + property});
    // Waiting with waitUntil keeps the event loop running, so the service can answer dbus-send
    // while the process is still alive.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    // On failure, dbus-send's stderr is shown with the exit code.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  };
  const QString metadata = dbusSend(QStringLiteral("Metadata"));
  // dbus-send prints string values in double quotes, so the quotes make the check match a whole
  // string value.
  EXPECT_TRUE(metadata.contains(QStringLiteral("\"P3 Din gata\""))) << metadata.toStdString();
  EXPECT_TRUE(metadata.contains(QStringLiteral("\"Sveriges Radio\""))) << metadata.toStdString();
  EXPECT_TRUE(metadata.contains(QStringLiteral("mpris:trackid"))) << metadata.toStdString();
  EXPECT_FALSE(metadata.contains(QStringLiteral("mpris:length")));  // live: no length
  EXPECT_TRUE(dbusSend(QStringLiteral("PlaybackStatus")).contains(QStringLiteral("\"Playing\"")));
}

TEST_F(MprisServiceTest, desktopCallsBecomeCommands) {
  struct Case {
    const char* method;
    QVariantList args;
    std::optional<Command> expected;
  };
  // Seek offsets are microseconds. With no skip-by handler set, any positive offset becomes
  // SkipForward and any negative one, even -1, becomes SkipBackward; zero runs nothing.
  const Case cases[] = {
      {"Play", {}, Command::Play},
      {"Pause", {}, Command::Pause},
      {"PlayPause", {}, Command::TogglePlayPause},
      {"Stop", {}, Command::Stop},
      {"Next", {}, Command::NextTrack},
      {"Previous", {}, Command::PreviousTrack},
      {"Seek", {QVariant::fromValue(qlonglong(15'000'000))}, Command::SkipForward},
      {"Seek", {QVariant::fromValue(qlonglong(-15'000'000))}, Command::SkipBackward},
      {"Seek", {QVariant::fromValue(qlonglong(-1))}, Command::SkipBackward},
      {"Seek", {QVariant::fromValue(qlonglong(0))}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    received_.clear();
    const QDBusMessage reply = call(QString::fromLatin1(kPlayer), QString::fromLatin1(c.method), c.args);
    // Every call must still get a normal method reply, including the zero Seek that runs nothing.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Exactly one command is expected, so a duplicate or extra handler run fails too.
    if (c.expected) {
      EXPECT_EQ(received_, QList<Command>{*c.expected});
    } else {
      EXPECT_TRUE(received_.isEmpty());
    }
  }
}

TEST_F(MprisServiceTest, seekMovesByItsOffsetOnceAPlayerTakesOffsetsAndStopFallsBackToPause) {
  std::vector<double> offsets;
  // Once a skip-by handler exists, Seek passes its offset in seconds: 3'000'000 µs becomes 3.0 and
  // -250'000 becomes -0.25.
  commands_.setSkipByHandler([&](double seconds) {
    offsets.push_back(seconds);
    return RemoteCommandCenter::CommandStatus::Success;
  });
  for (const qlonglong offset : {qlonglong(3'000'000), qlonglong(-250'000), qlonglong(0), qlonglong(-60'000'000)})
    call(QString::fromLatin1(kPlayer), QStringLiteral("Seek"), {QVariant::fromValue(offset)});
  // The zero offset is dropped, so three offsets arrive for four calls.
  EXPECT_EQ(offsets, (std::vector<double>{3.0, -0.25, -60.0}));
  EXPECT_TRUE(received_.isEmpty());  // no fixed-interval skip as well

  // With Stop disabled, a desktop Stop is expected to run Pause instead.
  commands_.setEnabled(Command::Stop, false);
  call(QString::fromLatin1(kPlayer), QStringLiteral("Stop"));
  EXPECT_EQ(received_, QList<Command>{Command::Pause});
}

// Disabling both skip commands, with no skip-by handler set, must also turn CanSeek false, while
// untouched commands stay offered.
TEST_F(MprisServiceTest, disabledCommandsAreNotOfferedNorRun) {
  commands_.setEnabled(Command::NextTrack, false);
  commands_.setEnabled(Command::SkipForward, false);
  commands_.setEnabled(Command::SkipBackward, false);
  EXPECT_EQ(property(QStringLiteral("CanGoNext")), QVariant(false));
  EXPECT_EQ(property(QStringLiteral("CanSeek")), QVariant(false));
  EXPECT_EQ(property(QStringLiteral("CanPlay")), QVariant(true));
  // Calling a method whose command is disabled must not reach its handler.
  call(QString::fromLatin1(kPlayer), QStringLiteral("Next"));
  EXPECT_TRUE(received_.isEmpty());
}

TEST_F(MprisServiceTest, raiseAndQuitAreOfferedOnlyWhileTheApplicationHandlesThem) {
  // Reads from the root MediaPlayer2 interface rather than the player interface, returning an
  // invalid QVariant on an empty reply.
  const auto rootProperty = [this](const char* name) {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.mpris.MediaPlayer2"), QString::fromLatin1(name)});
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
  };
  const QString root = QStringLiteral("org.mpris.MediaPlayer2");
  EXPECT_EQ(rootProperty("CanRaise"), QVariant(false));
  EXPECT_EQ(rootProperty("CanQuit"), QVariant(false));
  // The call is still answered, and there is no handler to record anything.
  call(root, QStringLiteral("Raise"));  // nothing handles it: nothing happens

  QStringList requests;
  // Setting the handlers alone is expected to flip CanRaise and CanQuit to true.
  commands_.setRaiseHandler([&] { requests << QStringLiteral("raise"); });
  commands_.setQuitHandler([&] { requests << QStringLiteral("quit"); });
  EXPECT_EQ(rootProperty("CanRaise"), QVariant(true));
  EXPECT_EQ(rootProperty("CanQuit"), QVariant(true));
  call(root, QStringLiteral("Raise"));
  call(root, QStringLiteral("Quit"));
  EXPECT_EQ(requests, (QStringList{QStringLiteral("raise"), QStringLiteral("quit")}));
}

TEST_F(MprisServiceTest, changesArriveAsPropertiesChangedWithANewTrackId) {
  PropertiesListener listener;
  ASSERT_TRUE(desktop_.connect(name_, QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &listener,
                               SLOT(onChanged(QString, QVariantMap, QStringList))));
  // The match rule must reach the bus before the first signal.
  ASSERT_EQ(call(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")).type(),
            QDBusMessage::ReplyMessage);

  nowPlaying_.setNowPlayingInfo(
      NowPlayingCenter::Info{QStringLiteral("NRK P1"), QStringLiteral("NRK"), true, 1.0, 1.0});
  ASSERT_TRUE(waitUntil([&] { return !listener.changes.isEmpty(); }));
  // last() is used because one change may arrive as more than one signal.
  const QVariantMap first = demarshalMap(listener.changes.last().value(QStringLiteral("Metadata")));
  EXPECT_EQ(first.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("NRK P1"));

  nowPlaying_.setPlaybackState(NowPlayingCenter::PlaybackState::Paused);
  // Waits for the signal carrying the status, then checks that this same map has no Metadata.
  ASSERT_TRUE(waitUntil([&] { return listener.changes.last().contains(QStringLiteral("PlaybackStatus")); }));
  EXPECT_EQ(listener.changes.last().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  EXPECT_FALSE(listener.changes.last().contains(QStringLiteral("Metadata")));  // only what changed

  // Counting signals first lets the wait detect a new one even if the last map already held
  // Metadata.
  const int before = int(listener.changes.size());
  nowPlaying_.setNowPlayingInfo(
      NowPlayingCenter::Info{QStringLiteral("NRK P2"), QStringLiteral("NRK"), true, 1.0, 1.0});
  ASSERT_TRUE(waitUntil([&] { return listener.changes.size() > before; }));
  const QVariantMap second = demarshalMap(listener.changes.last().value(QStringLiteral("Metadata")));
  EXPECT_EQ(second.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("NRK P2"));
  // Switching from one title to another must produce a different track id.
  EXPECT_NE(first.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(),
            second.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
}

TEST_F(MprisServiceTest, positionIsReadWhenAskedAndEveryJumpIsAnnouncedAsSeeked) {
  SeekedListener listener;
  ASSERT_TRUE(desktop_.connect(name_, QString::fromLatin1(kPath), QString::fromLatin1(kPlayer),
                               QStringLiteral("Seeked"), &listener, SLOT(onSeeked(qlonglong))));
  ASSERT_EQ(call(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")).type(),
            QDBusMessage::ReplyMessage);

  // With no position source the property reads 0.
  EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), 0);  // no source yet
  double seconds = 12.5;
  nowPlaying_.setPositionSource([&] { return seconds; });
  // Seconds are scaled to microseconds on each read: 12.5 s gives 12'500'000.
  EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), 12'500'000);
  seconds = 27.25;
  // Seeked reports the source's value when it is emitted, so changing seconds to 27.25 first gives
  // 27'250'000.
  nowPlaying_.noteSeeked();
  ASSERT_TRUE(waitUntil([&] { return !listener.positions.isEmpty(); }));
  EXPECT_EQ(listener.positions, QList<qlonglong>{27'250'000});
}

TEST_F(MprisServiceTest, setPositionReachesThePlayerOnlyForTheCurrentTrackAndAPositionNotBelowZero) {
  nowPlaying_.setNowPlayingInfo(
      NowPlayingCenter::Info{QStringLiteral("P1"), QStringLiteral("Sveriges Radio"), true, 1.0, 1.0});
  // The current track id is taken from Metadata, since SetPosition must name it.
  const auto current = demarshalMap(property(QStringLiteral("Metadata")))
                           .value(QStringLiteral("mpris:trackid"))
                           .value<QDBusObjectPath>();
  ASSERT_FALSE(current.path().isEmpty());
  QList<double> asked;
  commands_.setChangePlaybackPositionHandler([&](double seconds) {
    asked.append(seconds);
    return RemoteCommandCenter::CommandStatus::Success;
  });
  struct Case {
    QDBusObjectPath track;
    qlonglong position;
  };
  // A stale track id or a negative position must not reach the handler; zero still does.
  const Case cases[] = {
      {current, 30'000'000},
      {QDBusObjectPath(QStringLiteral("/se/vyk/Driftdial/Track/stale")), 40'000'000},  // stale: ignored
      {current, -1},                                                                   // negative: ignored
      {current, 0},
  };
  for (const Case& c : cases) {
    const QDBusMessage reply = call(QString::fromLatin1(kPlayer), QStringLiteral("SetPosition"),
                                    {QVariant::fromValue(c.track), QVariant::fromValue(c.position)});
    // Rejected requests still get a normal reply rather than a D-Bus error.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  // Accepted positions reach the handler in seconds: 30'000'000 µs gives 30.0.
  EXPECT_EQ(asked, (QList<double>{30.0, 0.0}));
}

TEST_F(MprisServiceTest, volumeWritesReachTheHandlerClampedAndReadBackWhatThePlayerSet) {
  PropertiesListener changes;
  ASSERT_TRUE(desktop_.connect(name_, QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &changes,
                               SLOT(onChanged(QString, QVariantMap, QStringList))));
  // The handler gets the clamped request, and the readback shows only what the player reported
  // through setVolume.
  QList<double> asked;
  commands_.setVolumeHandler([&](double volume) {
    asked.append(volume);
    nowPlaying_.setVolume(volume);  // what a player does once it has applied it
  });
  const auto setVolume = [&](double volume) {
    return call(
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {QString::fromLatin1(kPlayer), QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(QVariant(volume)))});
  };
  // Volume reads 1.0 before any write.
  EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 1.0);
  for (const double volume : {0.25, -0.5, 1.7}) {
    EXPECT_EQ(setVolume(volume).type(), QDBusMessage::ReplyMessage);
  }
  // Writes are clamped to the range 0 to 1: -0.5 becomes 0.0 and 1.7 becomes 1.0.
  EXPECT_EQ(asked, (QList<double>{0.25, 0.0, 1.0}));  // below silence is silence; no boost above full
  // After the clamped 1.7 write, the player reported 1.0, so the readback is 1.0.
  EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 1.0);
  setVolume(0.4);
  EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 0.4);
  // Waits for the PropertiesChanged that carries the newly reported volume.
  ASSERT_TRUE(waitUntil([&] {
    return !changes.changes.isEmpty() && changes.changes.last().value(QStringLiteral("Volume")).toDouble() == 0.4;
  }));
}

// A second service on its own connection asks for the name the fixture already holds and must fall
// back to that name plus ".instance" and this process id.
TEST_F(MprisServiceTest, secondPlayerOnTheBusTakesAnInstanceName) {
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
  NowPlayingCenter center;
  RemoteCommandCenter commands;
  {
    MprisService second(center, commands, other);
    ASSERT_TRUE(second.registerOnBus(name_));
    EXPECT_EQ(second.busName(),
              name_ + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()));
  }
  QDBusConnection::disconnectFromBus(other.name());
}

// Using the shared centers once is expected to register a service on the default session bus with
// no explicit registerOnBus call.
TEST(MprisSharedTest, sharedCentersArePublishedOnFirstUse) {
  platform::testing::ensureApplication();
  NowPlayingCenter::shared().setNowPlayingInfo(
      NowPlayingCenter::Info{QStringLiteral("Radio 1"), QStringLiteral("BBC"), true, 1.0, 1.0});
  RemoteCommandCenter::shared();
  // Other test processes may hold the plain name: ours is the one our connection owns.
  auto* bus = QDBusConnection::sessionBus().interface();
  QString ours;
  // Keeps the name that starts with the default service name and is owned by this process's
  // session-bus connection.
  for (const QString& name : bus->registeredServiceNames().value()) {
    if (name.startsWith(QLatin1String(MprisService::kDefaultServiceName)) &&
        bus->serviceOwner(name).value() == QDBusConnection::sessionBus().baseService()) {
      ours = name;
    }
  }
  ASSERT_FALSE(ours.isEmpty());
  // Separate connection so the Get goes through the bus, called asynchronously for the same
  // event-loop reason as the fixture's call.
  QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("applet"));
  QDBusMessage get = QDBusMessage::createMethodCall(
      ours, QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({QString::fromLatin1(kPlayer), QStringLiteral("Metadata")});
  QDBusPendingCall pending = desktop.asyncCall(get, 5000);
  ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
  // value(0) gives an invalid variant when the reply has no arguments, so a failed call shows up
  // as a missing title.
  const QVariantMap metadata = demarshalMap(pending.reply().arguments().value(0).value<QDBusVariant>().variant());
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Radio 1"));
  // Releases the named connection so it is not reused later.
  QDBusConnection::disconnectFromBus(desktop.name());
}

}  // namespace

#include "MprisServiceTests.moc"
