/*
 * Plays real streams through GStreamer into a silent sink and checks that the media controls,
 * published over MPRIS on the session bus, follow the player. The suite builds one ten-second MP3
 * tone; each test serves it from a loopback radio server, points a second channel at a closed
 * port, registers an MprisService under a per-process bus name and starts a RecordingManager over
 * a ShellHarness. A separate "desktop" bus connection then reads PlaybackStatus and sends
 * PlayPause, as an applet would, while the test drives the menu and hot keys.
 */
#include "WrenlightCore/Shell/WrenlightManager.hpp"

#include "Platform/HotKeys/GlobalHotKeys.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/NowPlaying/MprisService.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"
#include "ShellTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTcpServer>

namespace wrenlight {
namespace {

namespace wrenlight_manager_playback_tests {

using namespace std::chrono_literals;
using platform::testing::TestMedia;
using platform::testing::waitUntil;
using testing::describe;
using testing::findItem;

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// The shell playing real streams through GStreamer (silent sink), its media
// controls published over MPRIS on the sandbox's session bus and read back by
// a second connection, as a desktop applet would.
class WrenlightManagerPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media = new QTemporaryDir();
    // Built once per suite, since every test streams the same file.
    ASSERT_TRUE(TestMedia::makeMp3(media->filePath(QStringLiteral("tone.mp3")).toStdString(), 10.0));
  }
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
  }

  void SetUp() override {
    if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widgets application";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
    shell = std::make_unique<testing::ShellHarness>();
    // Real players replace the harness's fakes, so shell->players stays empty.
    shell->makePlayer = [] { return std::make_unique<platform::GstMediaPlayer>("fakesink sync=true"); };
    // The service publishes the harness's own now-playing and remote-command centers; registration
    // fails if the name is already taken.
    service = std::make_unique<platform::MprisService>(shell->nowPlaying, shell->commands);
    ASSERT_TRUE(service->registerOnBus(busName));
    // The server streams the file's bytes paced at its bit rate.
    radio = std::make_unique<platform::testing::LoopbackRadioServer>(
        TestMedia::readFile(media->filePath(QStringLiteral("tone.mp3")).toStdString()), TestMedia::kBitRate);

    // A port nothing listens on: the stream fails at once.
    QTcpServer probe;
    // Listening on port 0 takes a free port from the system; its number is read and the probe
    // closed before the URL is used.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl dead(QStringLiteral("http://127.0.0.1:%1/gone.mp3").arg(probe.serverPort()));
    probe.close();
    shell->app.script->channels = std::vector<testing::ScriptedChannel>{
        {QStringLiteral("a"), QStringLiteral("A"), QUrl(QString::fromStdString(radio->streamUrl()))},
        {QStringLiteral("dead"), QStringLiteral("Dead"), dead}};
    // Slot 1 holds channel "a", so the slot's hot key can resume it later.
    shell->defaults.setStringArray(HotkeySettingsKeys::hotkeyChannels, {QStringLiteral("a")});
    manager = std::make_unique<testing::RecordingManager>(shell->statusItem, shell->app, shell->services());
    manager->start();
  }
  void TearDown() override {
    // The manager is dropped first, then the service, while the harness both of them use still
    // exists.
    manager.reset();
    service.reset();
    // connectToBus with the same name hands back an existing connection, so dropping it here gives
    // the next test a fresh one.
    QDBusConnection::disconnectFromBus(desktop.name());
  }

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(busName, QString::fromLatin1(kPath), interface, method);
    message.setArguments(args);
    // The reply may be an error message after the 5000 ms timeout; callers check its type.
    QDBusPendingCall pending = desktop.asyncCall(message, 5000);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    return pending.reply();
  }
  QString playbackStatus() {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QString::fromLatin1(kPlayer), QStringLiteral("PlaybackStatus")});
    // An error reply or an empty one yields an empty string, which matches no status.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
  }
  bool statusBecomes(const QString& status) {
    // Waits up to 15 s, since starting or failing a real stream takes time.
    return waitUntil([&] { return playbackStatus() == status; }, 15s);
  }
  // The first two lines are the two channel items, A and Dead.
  QStringList channelItems() { return describe(*shell->statusItem.menu()).mid(0, 2); }

  static QTemporaryDir* media;
  // The process id keeps the name distinct between test processes sharing the bus.
  const QString busName =
      QStringLiteral("org.mpris.MediaPlayer2.wrenlighttest.p%1").arg(QCoreApplication::applicationPid());
  QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
  std::unique_ptr<testing::ShellHarness> shell;
  std::unique_ptr<platform::MprisService> service;
  std::unique_ptr<platform::testing::LoopbackRadioServer> radio;
  std::unique_ptr<testing::RecordingManager> manager;
};
QTemporaryDir* WrenlightManagerPlaybackTest::media = nullptr;

TEST_F(WrenlightManagerPlaybackTest, mediaControlsFollowThePlayerUntilTheStreamFails) {
  // Before anything plays, the exported status is Stopped.
  EXPECT_EQ(playbackStatus(), QStringLiteral("Stopped"));

  findItem(*shell->statusItem.menu(), QStringLiteral("A"))->trigger();
  ASSERT_TRUE(statusBecomes(QStringLiteral("Playing")));
  // Polled rather than read once, so the menu has time to show the check mark.
  ASSERT_TRUE(waitUntil([&] { return channelItems() == QStringList{QStringLiteral("* A"), QStringLiteral("Dead")}; }));
  // The now-playing title is the channel's display name.
  EXPECT_EQ(shell->nowPlaying.nowPlayingInfo()->title, QStringLiteral("A"));
  EXPECT_EQ(shell->nowPlaying.nowPlayingInfo()->artist, QStringLiteral("Test Broadcasting"));

  // The desktop's play/pause key, over D-Bus.
  EXPECT_EQ(call(QString::fromLatin1(kPlayer), QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(statusBecomes(QStringLiteral("Paused")));
  // Paused clears the channel's check mark.
  EXPECT_EQ(channelItems(), (QStringList{QStringLiteral("A"), QStringLiteral("Dead")}));

  // The channel's hot key resumes it.
  shell->hotKeys.press(18, platform::HotKeyModifier::control | platform::HotKeyModifier::option);
  ASSERT_TRUE(statusBecomes(QStringLiteral("Playing")));
  // makePlayer was set, so the harness never made a fake player.
  EXPECT_EQ(shell->players.size(), 0u) << "real players, not fakes";

  // A stream that cannot be reached: the controls stop saying Playing.
  findItem(*shell->statusItem.menu(), QStringLiteral("Dead"))->trigger();
  ASSERT_TRUE(statusBecomes(QStringLiteral("Stopped")));
  EXPECT_FALSE(manager->audioPlayer().isPlaying());
  // A failed stream clears the check mark, yet the status title keeps the chosen channel's name.
  EXPECT_EQ(channelItems(), (QStringList{QStringLiteral("A"), QStringLiteral("Dead")}));
  EXPECT_EQ(shell->statusItem.title(), QStringLiteral(" Dead"));

  ASSERT_TRUE(waitUntil([&] { return shell->events.requests().size() == 2; }));
  // Two events, one per channel chosen from the menu; pausing over D-Bus and resuming by hot key
  // added none.
  EXPECT_EQ(shell->eventNames(), (QStringList{QStringLiteral("Channel Played"), QStringLiteral("Channel Played")}));
}

}  // namespace wrenlight_manager_playback_tests
}  // namespace
}  // namespace wrenlight
