#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <csignal>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "App/ProgramTest.hpp"
#include "Platform/Testing/ChildSignal.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace quit_while_pictures_save_program_tests {

using namespace std::chrono_literals;
using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

namespace {

constexpr int kChannels = 240;
constexpr int kHosts = 3;

// A channel logo as a broadcaster serves it: 300 x 300, a few shapes, JPEG.
QByteArray logo(int n) {
  QImage image(300, 300, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((n * 37) % 360, 200, 220));
  QPainter painter(&image);
  painter.setBrush(Qt::white);
  painter.drawEllipse(40 + n % 50, 60, 180, 140);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

// A fresh listener's program whose home country lists a few hundred channels,
// each with a logo on one of a few loopback picture hosts: the panel, open as
// a window (no tray here), asks for every icon at once, and they are
// downloaded, decoded and saved to the icon folder one after another.
class QuitWhilePicturesSaveProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QJsonArray channels;
    for (int host = 0; host < kHosts; ++host) {
      hosts.push_back(std::make_unique<FakeHttpServer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(host + 2))));
    }
    for (int n = 0; n < kChannels; ++n) {
      const QByteArray path = "/logos/" + QByteArray::number(n) + ".jpg";
      FakeHttpServer& host = *hosts[static_cast<std::size_t>(n % kHosts)];
      host.setReply(path, 200, logo(n), "image/jpeg");
      channels.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("loop_%1").arg(n)},
                                  {QStringLiteral("name"), QStringLiteral("Loop %1").arg(n)},
                                  {QStringLiteral("streamURL"), QStringLiteral("http://127.0.0.1:1/%1.mp3").arg(n)},
                                  {QStringLiteral("category"), QStringLiteral("national")},
                                  {QStringLiteral("isHLS"), false},
                                  {QStringLiteral("imageURL"), host.url(QString::fromLatin1(path)).toString()}});
    }
    // Cached as a download would be: above the bundled list's version.
    const QJsonObject list{{QStringLiteral("version"), QDateTime::currentMSecsSinceEpoch()},
                           {QStringLiteral("countries"),
                            QJsonArray{QJsonObject{{QStringLiteral("code"), QStringLiteral("SE")},
                                                   {QStringLiteral("flag"), QStringLiteral("🇸🇪")},
                                                   {QStringLiteral("broadcaster"), QStringLiteral("Loop Radio")},
                                                   {QStringLiteral("channels"), channels}}}}};
    ASSERT_TRUE(writeFile(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Driftdial/channels.json"),
                          QJsonDocument(list).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(writeFile(env.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Driftdial/defaults.json"),
                          R"({"homeCountry": "SE", "hasSeenWelcome": true})"));
    icons = QDir(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/se.vyk.Driftdial/ChannelImages"));
    env.insert(QStringLiteral("DRIFTDIAL_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
  }

  QStringList iconFiles() const { return icons.entryList(QDir::Files | QDir::Hidden); }
  QString output() {
    log += program.readAll();
    return QString::fromUtf8(log);
  }

  std::vector<std::unique_ptr<FakeHttpServer>> hosts;
  QDir icons;
  QByteArray log;
};

// Quit, by the desktop's Quit or a SIGTERM, while the icons are being saved
// (after the first and later, the folder fresh each time): the program ends
// as it should, and the folder holds whole pictures only, no file a save left
// half written. (Before, the icon worker saved on while the program ended:
// QImage::save crashed in the worker's thread once the image writers were
// gone.)
TEST_F(QuitWhilePicturesSaveProgramTest, quitWhileIconsAreSavedEndsCleanlyWithWholeIconsOnly) {
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"the desktop's Quit",
       [&] {
         const QString name = mprisNameOf(program.processId());
         ASSERT_FALSE(name.isEmpty());
         QDBusConnection::sessionBus().asyncCall(quitMessage(name));
       }},
      {"SIGTERM", [&] { ASSERT_TRUE(platform::testing::signalChild(pid_t(program.processId()), SIGTERM)); }},
  };
  for (const int savedBefore : {1, 2, 4, 8, 16, 32, 64, 96}) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(ending.name) + " after " + std::to_string(savedBefore) + " icons");
      ASSERT_TRUE(icons.removeRecursively());
      log.clear();
      program.start(binary, {});
      ASSERT_TRUE(program.waitForStarted(30'000));
      ASSERT_TRUE(waitUntil([&] { return !mprisNameOf(program.processId()).isEmpty(); }, 60s))
          << output().toStdString();
      ASSERT_TRUE(waitUntil([&] { return iconFiles().size() >= savedBefore; }, 60s)) << iconFiles().size() << " icons\n"
                                                                                     << output().toStdString();
      ending.end();
      ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60s));
      EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output().toStdString();
      EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
      EXPECT_FALSE(output().contains(QLatin1String("fatal signal"))) << output().toStdString();
      EXPECT_FALSE(output().contains(QLatin1String("Sanitizer"))) << output().toStdString();
      const QStringList files = iconFiles();
      EXPECT_LT(files.size(), kChannels) << "the quit came after every icon";
      for (const QString& file : files) {
        EXPECT_TRUE(file.startsWith(QLatin1String("loop_")) && file.endsWith(QLatin1String(".png")))
            << file.toStdString();
        const QImage saved(icons.filePath(file), "PNG");
        EXPECT_FALSE(saved.isNull()) << file.toStdString() << " is no whole picture";
      }
    }
  }
}

}  // namespace
}  // namespace quit_while_pictures_save_program_tests
