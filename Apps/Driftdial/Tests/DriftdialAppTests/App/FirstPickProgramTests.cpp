#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "App/ProgramTest.hpp"
#include "GStreamerPaths.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace first_pick_program_tests {

using namespace std::chrono_literals;
using platform::testing::waitUntil;

namespace {

// The longest the desktop's question may go unanswered. A program whose event
// loop is held answers none while it is held: the registry build below is
// held for as long as the test asks.
constexpr int kReplyTimeoutMs = 20'000;

// A new home: the program on a channel list of one loopback station, with
// GStreamer's registry cache empty, so that its first start builds it. The
// build's plugin scanner (the helper process GStreamer runs to load each
// plugin) is the real one behind a wrapper that waits for a lock the test
// holds: the build lasts as long as the test holds it, as one does on a busy
// machine (tens of seconds at a load of 80).
class FirstPickProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    serveOneStation(10.0, R"({"homeCountry": "SE", "hasSeenWelcome": true})");
    if (HasFatalFailure()) return;

    gate = dir->filePath(QStringLiteral("registry-gate"));
    scannerStarted = dir->filePath(QStringLiteral("scanner-started"));
    const QString scanner = dir->filePath(QStringLiteral("held-plugin-scanner"));
    ASSERT_TRUE(
        writeFile(scanner, QStringLiteral("#!/bin/sh\necho >>'%1'\nexec flock -s '%2' '%3/gst-plugin-scanner' \"$@\"\n")
                               .arg(scannerStarted, gate, QString::fromUtf8(gstreamerpaths::kPluginScannerDir))
                               .toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(scanner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(gateFd, 0);
    ASSERT_EQ(::flock(gateFd, LOCK_EX), 0);

    env.insert(QStringLiteral("GST_REGISTRY"), dir->filePath(QStringLiteral("gstreamer-registry.bin")));
    env.insert(QStringLiteral("GST_PLUGIN_SCANNER"), scanner);
    env.insert(QStringLiteral("DRIFTDIAL_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
  }

  void TearDown() override {
    releaseRegistryBuild();
    ProgramTest::TearDown();
  }

  void releaseRegistryBuild() {
    if (gateFd < 0) return;
    ::close(gateFd);
    gateFd = -1;
  }

  // The desktop asks the player a property; the reply (an error message when
  // none came in time) and how long it took.
  QDBusMessage ask(const QString& property, qint64* tookMs) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(mpris, QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << property;
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kReplyTimeoutMs);
    *tookMs = timer.elapsed();
    return reply;
  }

  static QVariant value(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  static QString title(const QVariant& metadata) {
    return qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>()).value(QStringLiteral("xesam:title")).toString();
  }

  QString gate;
  QString scannerStarted;
  int gateFd = -1;
  QString mpris;
};

// The first pick in a new home waits for GStreamer's registry build without
// holding the event loop: the desktop's media controls are answered at once
// all through it, and see the channel picked, waiting (Paused, as every wait
// shows); once the build ends the channel plays. Before, the build ran on the
// main thread at the pick, and no question was answered until it had ended.
TEST_F(FirstPickProgramTest, theDesktopIsAnsweredWhileTheFirstPickWaitsForTheRegistryBuild) {
  program.start(binary, {});
  ASSERT_TRUE(program.waitForStarted(30'000));
  ASSERT_TRUE(waitUntil([&] { return !(mpris = mprisNameOf(program.processId())).isEmpty(); }, 60s))
      << program.readAll().toStdString();

  // The pick: a double press of Play plays a channel of the list, its only one.
  const QDBusMessage play =
      QDBusMessage::createMethodCall(mpris, QStringLiteral("/org/mpris/MediaPlayer2"),
                                     QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play"));
  QDBusConnection::sessionBus().asyncCall(play, kReplyTimeoutMs);
  QDBusConnection::sessionBus().asyncCall(play, kReplyTimeoutMs);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(scannerStarted); }, 60s)) << "the registry build never started";

  qint64 longestMs = 0;
  qint64 tookMs = 0;
  QString status;
  QString picked;
  // Until the pick shows, and a few times more: all while the build is held.
  for (int asked = 0; asked < 10 || picked.isEmpty(); ++asked) {
    const QDBusMessage statusReply = ask(QStringLiteral("PlaybackStatus"), &tookMs);
    longestMs = std::max(longestMs, tookMs);
    ASSERT_EQ(statusReply.type(), QDBusMessage::ReplyMessage)
        << "no answer within " << kReplyTimeoutMs
        << " ms while the registry was being built: " << statusReply.errorMessage().toStdString();
    status = value(statusReply).toString();
    const QDBusMessage metadataReply = ask(QStringLiteral("Metadata"), &tookMs);
    longestMs = std::max(longestMs, tookMs);
    ASSERT_EQ(metadataReply.type(), QDBusMessage::ReplyMessage) << metadataReply.errorMessage().toStdString();
    picked = title(value(metadataReply));
    ASSERT_LT(asked, 1000) << "the pick never showed";
  }
  EXPECT_EQ(picked, QStringLiteral("Loop"));
  EXPECT_EQ(status, QStringLiteral("Paused")) << "a channel waiting for its first sound";
  std::cout << "longest reply while the registry build was held: " << longestMs << " ms\n";

  releaseRegistryBuild();
  ASSERT_TRUE(waitUntil(
      [&] {
        const QDBusMessage reply = ask(QStringLiteral("PlaybackStatus"), &tookMs);
        return value(reply).toString() == QStringLiteral("Playing");
      },
      120s))
      << program.readAll().toStdString();
}

}  // namespace
}  // namespace first_pick_program_tests
