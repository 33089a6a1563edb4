#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <csignal>

#include "App/ProgramTest.hpp"
#include "DriftdialTestPaths.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using platform::testing::waitUntil;

// The program itself, as the desktop starts it: installed through the same
// script scripts/run uses, reached by xdg-open and by later starts.
class UrlSchemeProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // xdg-open's generic path: the handler registered with xdg-mime, never a browser.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
      env.remove(QString::fromLatin1(name));
    }
  }

  // Runs a command to its end in the test's environment; answers its exit code (-1: did not finish).
  int run(const QString& command, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command, arguments);
    if (!process.waitForFinished(30'000)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    if (output) *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  QString programOutput() {
    log += program.readAll();
    return QString::fromUtf8(log);
  }
  int linesOf(const QString& text) { return static_cast<int>(programOutput().count(text)); }

  QByteArray log;
};

TEST_F(UrlSchemeProgramTest, callbacksReachTheRunningProgramOnceAndJunkIsIgnored) {
  QByteArray output;
  ASSERT_EQ(run(QString::fromUtf8(testpaths::kSourceDir) + QStringLiteral("/scripts/lib/install-desktop-entry"),
                {binary}, &output),
            0)
      << output.toStdString();
  QFile entry(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/applications/driftdial.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QByteArray entryText = entry.readAll();
  EXPECT_TRUE(entryText.contains("\nExec=" + QFile::encodeName(binary) + " %u\n")) << entryText.toStdString();
  EXPECT_TRUE(entryText.contains("\nMimeType=x-scheme-handler/driftdial;\n"));
  EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {entry.fileName()}, &output), 0) << output.toStdString();
  ASSERT_EQ(
      run(QStringLiteral("xdg-mime"),
          {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/driftdial")}, &output),
      0);
  EXPECT_EQ(output.trimmed(), "driftdial.desktop");

  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(binary, {});
  const QString socket = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/driftdial/url-scheme");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, std::chrono::seconds(30)))
      << programOutput().toStdString();

  // The browser's redirect, as the desktop delivers it.
  const QString token = QStringLiteral("e2e-token-5ecret");
  ASSERT_EQ(run(QStringLiteral("xdg-open"), {QStringLiteral("driftdial://lastfm?token=") + token}, &output), 0)
      << output.toStdString();
  ASSERT_TRUE(waitUntil([&] { return linesOf(QStringLiteral("URL callback for lastfm")) == 1; }))
      << programOutput().toStdString();
  // No login was started here, so the planted token goes no further.
  EXPECT_EQ(linesOf(QStringLiteral("URL callback for lastfm ignored: no login pending")), 1);

  // Later starts with broken or foreign URLs: each hands over and ends; the program shrugs.
  for (const char* junk : {"driftdial://%zz", "driftdial://", "https://example.invalid/?token=x",
                           "driftdial://elsewhere?token=x", "driftdial://lastfm", "not a url at all",
                           // Scheme and host are compared exactly: these are not the login callbacks.
                           "DriftDial://lastfm?token=x", "driftdial://LastFM?token=x"}) {
    SCOPED_TRACE(junk);
    EXPECT_EQ(run(binary, {QString::fromUtf8(junk)}), 0);
  }
  // A last callback: once it is in, everything sent before it is in too.
  EXPECT_EQ(run(binary, {QStringLiteral("driftdial://spotify?code=c")}), 0);
  ASSERT_TRUE(waitUntil([&] { return linesOf(QStringLiteral("URL callback for spotify")) == 1; }))
      << programOutput().toStdString();

  EXPECT_EQ(program.state(), QProcess::Running) << programOutput().toStdString();
  EXPECT_EQ(linesOf(QStringLiteral("URL callback for lastfm ignored: no login pending")), 1) << "exactly once";
  EXPECT_EQ(linesOf(QStringLiteral("URL callback for lastfm ignored: no token")), 1);
  EXPECT_EQ(linesOf(QStringLiteral("URL callback ignored: not a driftdial URL")), 2);
  // "driftdial://", "driftdial://elsewhere…" and "driftdial://LastFM…".
  EXPECT_EQ(linesOf(QStringLiteral("URL callback ignored: unknown host")), 3);
  EXPECT_FALSE(programOutput().contains(token)) << "a token is never written out";
}

// Started with its error output piped into a reader that has exited, the
// program goes on past its first line there: the write fails, and nothing ends.
TEST_F(UrlSchemeProgramTest, anErrorOutputWhoseReaderHasGoneEndsNothing) {
  program.setProcessEnvironment(env);
  program.setChildProcessModifier([] {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    std::signal(SIGPIPE, SIG_DFL);  // as a desktop starts it, whatever this test process ignores
  });
  program.start(binary, {});
  const QString socket = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/driftdial/url-scheme");
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket) || program.state() == QProcess::NotRunning; },
                        std::chrono::seconds(30)));
  ASSERT_EQ(program.state(), QProcess::Running) << "exit code " << program.exitCode();

  // Each link is said on the error output ("URL callback for lastfm ignored…");
  // a later start is answered only once the link before it has been handled.
  EXPECT_EQ(run(binary, {QStringLiteral("driftdial://lastfm?token=a")}), 0);
  EXPECT_EQ(run(binary, {QStringLiteral("driftdial://lastfm?token=b")}), 0);
  QCoreApplication::processEvents();  // hears of its end, if it ended
  EXPECT_EQ(program.state(), QProcess::Running)
      << "exit status " << program.exitStatus() << ", code " << program.exitCode();
}

}  // namespace
