#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

// The program itself, as the desktop starts it, in surroundings of its own: a
// private home, runtime folder and XDG folders under the sandbox's work
// folder, no outside service at all, Qt's offscreen platform. Skipped outside
// the test sandbox. A program still running at the end is ended.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
    if (!work) GTEST_SKIP() << "needs the test sandbox";
    platform::testing::ensureApplication();
    binary = QCoreApplication::applicationDirPath() + QStringLiteral("/Sources/Driftdial/driftdial");
    ASSERT_TRUE(QFile::exists(binary)) << binary.toStdString();
    dir = std::make_unique<QTemporaryDir>(QString::fromUtf8(work) + QStringLiteral("/program-XXXXXX"));
    ASSERT_TRUE(dir->isValid());

    const QString home = dir->filePath(QStringLiteral("home"));
    const QString runtime = dir->filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile endpoints(dir->filePath(QStringLiteral("endpoints.json")));
    ASSERT_TRUE(endpoints.open(QIODevice::WriteOnly));
    endpoints.write("{}");  // no outside service at all
    endpoints.close();

    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DRIFTDIAL_ENDPOINTS"), endpoints.fileName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }

  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.terminate();
      if (!program.waitForFinished(10'000)) program.kill();
      program.waitForFinished(5'000);
    }
  }

  // Writes `text` to `path`, making its folder.
  static bool writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  }

  // A listener's home with one channel, a loopback station looping `seconds`
  // of tone (in `radio`), in a cached list above the bundled one's version;
  // `defaults` is the settings file's text.
  void serveOneStation(double seconds, const QByteArray& defaults) {
    using platform::testing::TestMedia;
    const std::string tone = dir->filePath(QStringLiteral("tone.mp3")).toStdString();
    ASSERT_TRUE(TestMedia::makeMp3(tone, seconds));
    radio = std::make_unique<platform::testing::LoopbackRadioServer>(TestMedia::readFile(tone), TestMedia::kBitRate);
    const QByteArray channels = QStringLiteral(R"({"version": %1, "countries": [{"code": "SE", "flag": "🇸🇪",
        "broadcaster": "Sveriges Radio", "channels": [{"id": "se_loop", "name": "Loop",
        "streamURL": "%2", "category": "national", "isHLS": false}]}]})")
                                    .arg(QDateTime::currentMSecsSinceEpoch())
                                    .arg(QString::fromStdString(radio->streamUrl()))
                                    .toUtf8();
    ASSERT_TRUE(
        writeFile(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Driftdial/channels.json"), channels));
    ASSERT_TRUE(
        writeFile(env.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Driftdial/defaults.json"), defaults));
  }

  // The bus name of the desktop controls the program with process id `pid` took.
  static QString mprisNameOf(qint64 pid) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : bus->registeredServiceNames().value())
      if (name.startsWith(QStringLiteral("org.mpris.MediaPlayer2.driftdial")) && bus->servicePid(name).value() == pid)
        return name;
    return {};
  }

  // The desktop's Quit, to the program on bus name `name`.
  static QDBusMessage quitMessage(const QString& name) {
    return QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
                                          QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
  }

  QString binary;
  std::unique_ptr<QTemporaryDir> dir;
  QProcessEnvironment env;
  QProcess program;
  std::unique_ptr<platform::testing::LoopbackRadioServer> radio;
};
