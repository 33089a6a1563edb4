/*
 * Exercises the recognizer that records a short audio clip, passes the clip's path as the last
 * argument to an external command, and reads that command's one-line JSON answer into a result.
 * parseReply is tested alone on single lines. The fixture tests write small shell scripts into a
 * temporary folder, run them through run(), and check results, timeouts, the output limit and
 * cancellation. Helpers that a script puts in the background end up as children of this process,
 * so tests can check that they were ended and TearDown can kill any left over. Every recording
 * uses the audiotestsrc element, so no real input device is needed.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoroTask>

#include "Platform/SongRecognizer/CommandSongRecognizer.hpp"
#include "Platform/Testing/ChildSignal.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstring>

namespace {

namespace command_song_recognizer_tests {

using namespace std::chrono_literals;
using platform::CommandSongRecognizer;
using platform::SongMatchItem;
using Result = platform::SongRecognitionResult;

// Every field is optional, and nulls and unknown members are ignored, so an empty object is still
// a match with one empty item. A title of the wrong type, a non-boolean match, a non-object, a
// cut-off or empty line, or nesting five levels deep rejects the whole line with nullopt rather
// than giving a partial result.
TEST(CommandSongRecognizerReplyTest, readsTheOneLineAnswer) {
  struct Case {
    const char* line;
    std::optional<Result> expected;
  };
  SongMatchItem full{QStringLiteral("Dancing Queen"), QStringLiteral("ABBA"), QUrl("https://img.test/a.jpg"),
                     QUrl("https://music.test/album/1?i=2")};
  const Case cases[] = {
      {R"({"title":"Dancing Queen","artist":"ABBA","artworkURL":"https://img.test/a.jpg",)"
       R"("appleMusicURL":"https://music.test/album/1?i=2"})",
       Result::match({full})},
      {R"({"title":"Only","artist":null,"unknown":[1,2]})", Result::match({{QStringLiteral("Only"), {}, {}, {}}})},
      {"{}", Result::match({SongMatchItem{}})},
      {R"({"match":false})", Result::noMatch()},
      // The desktop opens these addresses: other schemes are dropped, not rejected.
      {R"json({"title":"T","artworkURL":"file:///etc/passwd","appleMusicURL":"javascript:alert(1)"})json",
       Result::match({{QStringLiteral("T"), {}, {}, {}}})},
      {R"({"title":42})", std::nullopt},
      {R"({"match":"no"})", std::nullopt},
      {R"(["title"])", std::nullopt},
      {R"({"title":"cut)", std::nullopt},
      {"", std::nullopt},
      {R"({"a":{"b":{"c":{"d":{"e":1}}}}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CommandSongRecognizer::parseReply(QByteArray(c.line)), c.expected);
  }
}

// Runs a small shell script as the recognition command (the script is a
// program of its own; the recognizer itself never starts a shell).
class CommandSongRecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ensureApplication();
    ASSERT_TRUE(folder.isValid());
    // The helpers a command leaves behind become children of this process
    // once the command ends, so that a failing run can end them (signalChild).
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // Prepends a shebang so the script runs as a program of its own, and gives the owner alone read,
  // write and execute rights. A failed open only records a failed expectation, so the run that
  // follows fails instead.
  QString writeScript(const QString& name, const QByteArray& body) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  // Builds a fresh recognizer for each call with a 200 ms test-tone clip and waits for its single
  // result. The wait allows the command timeout plus 30 s of slack for recording and start-up. A
  // missing answer becomes a Failed error, so callers always get a Result to compare.
  Result run(QStringList command, std::chrono::milliseconds timeout = 10s) {
    CommandSongRecognizer::Options options;
    options.command = std::move(command);
    options.recording.sourceFactory = "audiotestsrc";
    options.recording.duration = 200ms;
    options.commandTimeout = timeout;
    CommandSongRecognizer recognizer(options);
    std::optional<Result> result;
    // recognizer_context is a fixture member, so the receiver of the connection lives for the
    // whole test.
    QCoro::connect(recognizer.result(), &recognizer_context, [&](const Result& r) { result = r; });
    EXPECT_TRUE(platform::testing::waitUntil([&] { return result.has_value(); }, timeout + 30s));
    return result.value_or(Result::error(Result::ErrorCode::Failed, QStringLiteral("no answer in time")));
  }

  // A process id the script wrote to `file`, once it is there.
  qint64 waitForPid(const QString& file) {
    // The file can exist but still be empty while the script writes it, so it is reread until it
    // parses to a positive id. If none appears before waitUntil's default timeout, the answer is
    // 0.
    qint64 pid = 0;
    platform::testing::waitUntil([&] {
      QFile f(file);
      if (!f.open(QIODevice::ReadOnly)) return false;
      pid = f.readAll().trimmed().toLongLong();
      return pid > 0;
    });
    return pid;
  }

  // A figure of this process from /proc/self/status, in kB.
  static qint64 kilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // Lines look like "VmRSS:   1234 kB": the field name is cut off, the rest trimmed, and its
    // first word parsed. A missing field or an unreadable file gives 0.
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith(field))
        return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
  }

  // Running, not a zombie waiting for its reaper.
  static bool isRunning(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The state letter comes two characters after the last ')' because the process name in
    // parentheses may itself hold spaces or ')'. A missing stat file means the process is gone and
    // already reaped.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
  }

  // A wrapper that starts a helper of its own (writing its id to `pidFile`) and waits.
  QString writeWrapper(const QString& pidFile) {
    // $! is the id of the backgrounded sleep. The wrapper then sleeps in the foreground, so only a
    // timeout or a cancel ends it. The single-quoted pid file path assumes the folder path has no
    // single quote.
    return writeScript("wrapper", "sleep 300 &\necho $! > '" + pidFile.toUtf8() + "'\nsleep 300\n");
  }

  void TearDown() override {
    // Clean up after a failing run: only the helpers these tests started.
    for (qint64 pid : helpers) {
      // signalChild answers false for an id that is no longer an unreaped child, so such helpers
      // are skipped. waitpid reaps the one just killed so it leaves no zombie.
      if (platform::testing::signalChild(static_cast<pid_t>(pid), SIGKILL))
        ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    }
  }

  QTemporaryDir folder;
  QObject recognizer_context;
  QList<qint64> helpers;
};

// Only the first output line counts. Output that is not JSON, or no output at all, is an error,
// and so is a non-zero exit even after a valid answer, with the exit code in the description.
TEST_F(CommandSongRecognizerTest, turnsTheCommandsAnswerIntoAResult) {
  const QString match =
      writeScript("match", R"(printf '{"title":"Song","artist":"Band","artworkURL":"https://img.test/x.png"}\n')"
                           "\necho 'ignored second line'\n");
  const QString nothing = writeScript("nothing", R"(echo '{"match": false}')");
  const QString garbage = writeScript("garbage", "echo 'Song by Band'");
  const QString silent = writeScript("silent", "exit 0");
  const QString failing = writeScript("failing", R"(echo '{"title":"x"}'; exit 3)");

  EXPECT_EQ(
      run({match}),
      Result::match({{QStringLiteral("Song"), QStringLiteral("Band"), QUrl("https://img.test/x.png"), std::nullopt}}));
  EXPECT_EQ(run({nothing}), Result::noMatch());
  for (const QString& script : {garbage, silent, failing}) {
    SCOPED_TRACE(script.toStdString());
    const Result result = run({script});
    EXPECT_EQ(result.kind, Result::Kind::Error);
    EXPECT_EQ(result.errorCode, Result::ErrorCode::Failed);
  }
  EXPECT_TRUE(run({failing}).errorDescription.contains(QStringLiteral("exit code 3")));
}

// The 300 ms timeout must stop a 30 s sleep: the run returns well within 20 s, and the marker the
// script would touch afterwards never appears, so the command was killed rather than waited for.
TEST_F(CommandSongRecognizerTest, aCommandPastItsTimeOutIsKilledAndAnError) {
  const QString marker = folder.filePath("finished");
  const QString slow = writeScript("slow", "sleep 30\ntouch '" + marker.toUtf8() + "'\n");
  const auto started = std::chrono::steady_clock::now();
  const Result result = run({slow}, 300ms);
  EXPECT_EQ(result.kind, Result::Kind::Error);
  EXPECT_TRUE(result.errorDescription.contains(QStringLiteral("timed out")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(CommandSongRecognizerTest, timeOutEndsTheHelpersAWrapperStarted) {
  const QString pidFile = folder.filePath("helper.pid");
  const QString wrapper = writeWrapper(pidFile);
  // A loaded machine may end the wrapper before it started its helper: then try with more time.
  for (const auto timeout : {2s, 8s, 30s}) {
    const Result result = run({wrapper}, timeout);
    EXPECT_TRUE(result.errorDescription.contains(QStringLiteral("timed out")));
    // A non-empty pid file means the helper started before the kill, which the checks below need.
    if (QFileInfo(pidFile).size() > 0) break;
  }
  const qint64 helper = waitForPid(pidFile);
  ASSERT_GT(helper, 0);
  // Recorded so that TearDown kills it if the check below fails.
  helpers << helper;
  // The helper was started by the wrapper, not by the recognizer, yet it must stop too; isRunning
  // treats a zombie as ended.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return !isRunning(helper); }, 20s))
      << "the helper outlived the command";
}

TEST_F(CommandSongRecognizerTest, outputPastTheLimitEndsTheCommandAndIsAnError) {
  // The answer, then endless text: with the answer's line read, nothing past the limit is kept.
  const QString pidFile = folder.filePath("helper.pid");
  // exec yes replaces the shell with endless output after the answer line, so only the output
  // limit can end it before the 60 s timeout.
  const QString chatty =
      writeScript("chatty", "echo '{\"title\":\"x\"}'\nsleep 300 &\necho $! > '" + pidFile.toUtf8() + "'\nexec yes\n");
  // VmHWM is the peak resident size over the life of the process, so its growth over the resident
  // size before the run bounds what the run added at its highest. Both figures are in kB, so 128 *
  // 1024 allows 128 MB.
  const qint64 before = kilobytes("VmRSS:");
  const Result result = run({chatty}, 60s);
  // The limit is 64 KB; the rest of the margin is the recording's own (GStreamer, its plugins).
  EXPECT_LT(kilobytes("VmHWM:") - before, 128 * 1024) << "peak memory grew with the command's output";
  EXPECT_EQ(result.kind, Result::Kind::Error);
  EXPECT_TRUE(result.errorDescription.contains(QStringLiteral("more than one short answer")))
      << result.errorDescription.toStdString();
  const qint64 helper = waitForPid(pidFile);
  ASSERT_GT(helper, 0);
  helpers << helper;
  EXPECT_TRUE(platform::testing::waitUntil([&] { return !isRunning(helper); }, 20s));

  // Up to the limit is still one answer, whatever follows the first line.
  const QString padded = writeScript("padded", "echo '{\"title\":\"x\"}'\nhead -c " +
                                                   QByteArray::number(CommandSongRecognizer::kMaxReplyBytes - 200) +
                                                   " /dev/zero | tr '\\0' ' '\n");
  // The answer line is under 200 bytes, so kMaxReplyBytes - 200 spaces after it keep the whole
  // output within the limit, and it is still read as a match.
  EXPECT_EQ(run({padded}).kind, Result::Kind::Match);
}

// The script echoes $1 back as the title and $2 as the artist. An unchanged title and no pwned
// file show that the command substitution was passed as one literal argument and never run, and $2
// is the clip path appended last.
TEST_F(CommandSongRecognizerTest, argumentsReachTheCommandLiterallyWithTheClipLast) {
  const QString pwned = folder.filePath("pwned");
  const QString echoArgs = writeScript("args", R"(printf '{"title":"%s","artist":"%s"}\n' "$1" "$2")");
  const QString hostile = QStringLiteral("$(touch %1); echo hi").arg(pwned);
  const Result result = run({echoArgs, hostile});
  ASSERT_EQ(result.kind, Result::Kind::Match) << result.errorDescription.toStdString();
  EXPECT_EQ(result.items.at(0).title, hostile);
  EXPECT_TRUE(result.items.at(0).artist->endsWith(QStringLiteral(".wav")));
  EXPECT_FALSE(QFile::exists(pwned));
  EXPECT_FALSE(QFile::exists(*result.items.at(0).artist)) << "the clip is removed once answered";
}

TEST_F(CommandSongRecognizerTest, recordsAWaveClipFromTheAudioSource) {
  // Prints the clip's first four bytes, bytes 8..11 and its size.
  const QString inspect = writeScript(
      "inspect",
      R"sh(printf '{"title":"%s %s","artist":"%s"}\n' "$(head -c 4 "$1")" "$(dd if="$1" bs=1 skip=8 count=4 2>/dev/null)" "$(wc -c < "$1")")sh");
  const Result result = run({inspect});
  ASSERT_EQ(result.kind, Result::Kind::Match) << result.errorDescription.toStdString();
  // A WAVE file starts with "RIFF" and holds "WAVE" at bytes 8 to 11, so the title joins them as
  // "RIFF WAVE".
  EXPECT_EQ(result.items.at(0).title, QStringLiteral("RIFF WAVE"));
  // 200 ms of audio is kilobytes of samples behind the 44-byte header.
  EXPECT_GT(result.items.at(0).artist->trimmed().toInt(), 4000);
}

TEST_F(CommandSongRecognizerTest, aMissingProgramOrSourceIsAnError) {
  // A program that does not exist and an empty command list both answer an error.
  EXPECT_EQ(run({folder.filePath("no-such-program")}).kind, Result::Kind::Error);
  EXPECT_EQ(run({}).kind, Result::Kind::Error);

  CommandSongRecognizer::Options options;
  options.command = QStringList{writeScript("never", "touch never-ran")};
  // GStreamer cannot create this element, so recording fails before the command runs, and the
  // description says so first.
  options.recording.sourceFactory = "no-such-element-factory";
  CommandSongRecognizer recognizer(options);
  std::optional<Result> result;
  QCoro::connect(recognizer.result(), &recognizer_context, [&](const Result& r) { result = r; });
  ASSERT_TRUE(platform::testing::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->kind, Result::Kind::Error);
  EXPECT_TRUE(result->errorDescription.startsWith(QStringLiteral("recording failed")));
}

TEST_F(CommandSongRecognizerTest, cancelEndsARunningCommandAndItsHelpers) {
  CommandSongRecognizer::Options options;
  const QString started = folder.filePath("started");
  // The wrapper's pid file also serves as the sign that the command has started.
  options.command = QStringList{writeWrapper(started)};
  options.recording.sourceFactory = "audiotestsrc";
  options.recording.duration = 50ms;
  CommandSongRecognizer recognizer(options);
  std::optional<Result> result;
  QCoro::connect(recognizer.result(), &recognizer_context, [&](const Result& r) { result = r; });
  // Once the command runs, cancel: the answer comes long before its 30 s are up.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return QFile::exists(started); }));
  const qint64 helper = waitForPid(started);
  ASSERT_GT(helper, 0);
  helpers << helper;
  // Cancelling must answer "cancelled" and end the helper, just as a timeout does.
  recognizer.cancel();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return result.has_value(); }, 10s));
  EXPECT_EQ(result->kind, Result::Kind::Error);
  EXPECT_EQ(result->errorDescription, QStringLiteral("cancelled"));
  EXPECT_TRUE(platform::testing::waitUntil([&] { return !isRunning(helper); }, 20s));
}

}  // namespace command_song_recognizer_tests
}  // namespace
