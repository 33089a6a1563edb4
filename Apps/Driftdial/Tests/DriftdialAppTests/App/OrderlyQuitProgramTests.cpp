#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <functional>
#include <memory>

#include "App/ProgramTest.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace orderly_quit_program_tests {

using namespace std::chrono_literals;
using platform::testing::waitUntil;

namespace {

// A returning listener's program: the channel it played last, on a loopback
// radio stream, resumes as it starts, recording into its buffer folder.
class OrderlyQuitProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    serveOneStation(30.0, R"({"homeCountry": "SE", "hasSeenWelcome": true, "resumeLastChannel": true,
                              "lastChannelId": "se_loop", "lastCountryCode": "SE"})");
    if (HasFatalFailure()) return;
    env.insert(QStringLiteral("DRIFTDIAL_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
  }

  // This run's buffer folder.
  QString buffers() const {
    return env.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/Driftdial/buffers/") +
           QString::number(program.processId());
  }
  bool recording() const {
    const QStringList files = QDir(buffers()).entryList({QStringLiteral("driftdial_buffer_*")}, QDir::Files);
    return QFile::exists(buffers() + QStringLiteral("/.lock")) && !files.isEmpty() &&
           QFileInfo(buffers() + QStringLiteral("/") + files.first()).size() > 0;
  }
};

// An orderly end takes the buffer folder with it, its lock and all, not only
// the recording in it: the desktop's Quit (the quit the panel's button and
// the menu ask for too) and a SIGTERM, which the program turns into that
// quit. (Before, the folder and its ".lock" stayed until the next start.)
TEST_F(OrderlyQuitProgramTest, takesTheBufferFolderWithIt) {
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"the desktop's Quit",
       [&] {
         QString name;
         ASSERT_TRUE(waitUntil([&] { return !(name = mprisNameOf(program.processId())).isEmpty(); }, 30s));
         QDBusConnection::sessionBus().call(quitMessage(name));
       }},
      {"SIGTERM", [&] { program.terminate(); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    program.start(binary, {});
    ASSERT_TRUE(program.waitForStarted(30'000));
    const QString folder = buffers();
    ASSERT_TRUE(waitUntil([&] { return recording(); }, 60s)) << folder.toStdString() << "\n"
                                                             << program.readAll().toStdString();
    ending.end();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder))
        << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace orderly_quit_program_tests
