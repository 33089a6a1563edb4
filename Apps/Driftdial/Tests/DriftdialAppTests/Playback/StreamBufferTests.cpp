#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "Driftdial/Playback/BufferFolder.hpp"
#include "Driftdial/Playback/StreamBuffer.hpp"
#include "Platform/Lifecycle/TerminationSignals.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

namespace stream_buffer_tests {

using namespace std::chrono_literals;
using driftdial::BufferFolder;
using driftdial::StreamBuffer;
using platform::testing::TestMedia;
using platform::testing::waitUntil;

namespace {

// Byte n of every stream these tests append: recognisable after any cut.
char patternByte(std::int64_t n) { return static_cast<char>((n * 7 + n / 251) & 0xff); }

std::string pattern(std::int64_t from, std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (std::int64_t i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = patternByte(from + i);
  return bytes;
}

std::string contents(const std::filesystem::path& path) { return TestMedia::readFile(path.string()); }

// What a buffer reported through onFailure, in order.
struct Reported {
  std::vector<QString> reasons;
  std::vector<bool> recordedSome;
  Reported(const Reported&) = delete;  // the buffer holds on to this one
  explicit Reported(StreamBuffer& buffer) {
    buffer.onFailure = [this](const QString& reason, bool recorded) {
      reasons.push_back(reason);
      recordedSome.push_back(recorded);
    };
  }
};

class StreamBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }
  std::filesystem::path dir() const { return dir_.path().toStdString(); }
  QTemporaryDir dir_;
};

// Small sizes with the real proportions: rotate after 4x, keep 1x.
constexpr StreamBuffer::Limits kSmall{1000, 4000, 64};

TEST_F(StreamBufferTest, rotatesOnlyOnceMoreThanTheThresholdWasWrittenAndKeepsTheNewestBytes) {
  StreamBuffer buffer(kSmall, dir());
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  std::int64_t appended = 0;
  for (int i = 0; i < 40; ++i, appended += 100) buffer.appendData(pattern(appended, 100));
  EXPECT_EQ(buffer.bytesWritten(), 4000);
  EXPECT_EQ(contents(buffer.filePath()), pattern(0, 4000));  // exactly the threshold: untouched

  buffer.appendData(pattern(appended++, 1));
  EXPECT_EQ(buffer.bytesWritten(), 1000);
  EXPECT_EQ(contents(buffer.filePath()), pattern(3001, 1000));
  EXPECT_FALSE(std::filesystem::exists(buffer.filePath().string() + ".rotating"));

  // Appends go on at the end; the next cut comes after a further 3000 bytes.
  buffer.appendData(pattern(appended, 3000));
  appended += 3000;
  EXPECT_EQ(contents(buffer.filePath()), pattern(3001, 4000));
  buffer.appendData(pattern(appended, 7));
  appended += 7;
  EXPECT_EQ(buffer.bytesWritten(), 1000);
  EXPECT_EQ(contents(buffer.filePath()), pattern(appended - 1000, 1000));
}

// The application's way of ending on SIGTERM, in a process of its own: the
// signal arrives while a rotation copies (small pieces make it take a while).
[[noreturn]] void rotateUntilTerminated(const std::filesystem::path& directory) {
  platform::testing::ensureApplication();
  platform::TerminationSignals quitOnSignals;
  {
    StreamBuffer buffer(StreamBuffer::Limits{8'000'000, 16'000'000, 256}, directory);
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
    std::thread terminator([rotating = buffer.filePath().string() + ".rotating"] {
      while (!std::filesystem::exists(rotating)) std::this_thread::sleep_for(1ms);  // polling for a condition
      ::kill(::getpid(), SIGTERM);
    });
    const std::string megabyte(1'000'000, 'x');
    for (int i = 0; i <= 16; ++i) buffer.appendData(megabyte);  // the 17th passes the threshold
    terminator.join();
    QCoreApplication::exec();  // until the signal's quit
  }
  std::exit(0);
}

TEST_F(StreamBufferTest, terminationDuringARotationEndsCleanlyAndLeavesNoFileBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The re-executed child must use the parent's folder, not a temporary one of its own.
  const char* kFolder = "DRIFTDIAL_TEST_ROTATION_FOLDER";
  if (std::getenv(kFolder) == nullptr) ::setenv(kFolder, dir_.path().toUtf8().constData(), 1);
  const std::filesystem::path folder = std::getenv(kFolder);
  EXPECT_EXIT(rotateUntilTerminated(folder), ::testing::ExitedWithCode(0), "");
  ::unsetenv(kFolder);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

enum class Ending { quitAction, sigterm, sigint };

// A recording in the application's default place, ended the given way, in a
// process of its own.
[[noreturn]] void recordUntil(Ending ending, const std::filesystem::path& cache) {
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  platform::testing::ensureApplication();
  platform::TerminationSignals quitOnSignals;
  {
    StreamBuffer buffer;
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
    buffer.appendData(std::string(4096, 'x'));
    if (!std::filesystem::exists(buffer.filePath())) std::exit(3);
    if (!buffer.filePath().string().starts_with((cache / "Driftdial" / "buffers").string())) std::exit(4);
    switch (ending) {
      case Ending::quitAction:
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        break;
      case Ending::sigterm:
        ::kill(::getpid(), SIGTERM);
        break;
      case Ending::sigint:
        ::kill(::getpid(), SIGINT);
        break;
    }
    QCoreApplication::exec();
  }
  std::exit(0);
}

TEST_F(StreamBufferTest, bufferFileIsGoneAfterQuitBySignalOrByTheQuitAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kFolder = "DRIFTDIAL_TEST_QUIT_FOLDER";
  if (std::getenv(kFolder) == nullptr) ::setenv(kFolder, dir_.path().toUtf8().constData(), 1);
  const std::filesystem::path cache = std::getenv(kFolder);
  for (const Ending ending : {Ending::quitAction, Ending::sigterm, Ending::sigint}) {
    EXPECT_EXIT(recordUntil(ending, cache), ::testing::ExitedWithCode(0), "") << static_cast<int>(ending);
    int left = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
      left += entry.path().filename().string().starts_with("driftdial_buffer_") ? 1 : 0;
    EXPECT_EQ(left, 0) << static_cast<int>(ending);
  }
  ::unsetenv(kFolder);
}

TEST_F(StreamBufferTest, rotationOfAFileNoLargerThanTheKeptSizeOnlyReopensAtTheEnd) {
  StreamBuffer buffer(kSmall, dir());
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  buffer.appendData(pattern(0, 3950));
  // Someone put a small file in its place; the open handle still writes to the old one.
  const std::string small = pattern(50'000, 900);
  std::ofstream(dir() / "small", std::ios::binary) << small;
  std::filesystem::rename(dir() / "small", buffer.filePath());

  buffer.appendData(pattern(3950, 100));
  EXPECT_EQ(buffer.bytesWritten(), 4050);  // nothing cut: the count stays above the threshold
  EXPECT_EQ(contents(buffer.filePath()), small);
  buffer.appendData(pattern(4050, 50));  // lands at the end of the reopened file; tries again
  EXPECT_EQ(buffer.bytesWritten(), 4100);
  EXPECT_EQ(contents(buffer.filePath()), small + pattern(4050, 50));
}

TEST_F(StreamBufferTest, chunksAreCountedWhenTheFileCannotBeOpened) {
  StreamBuffer buffer(kSmall, dir() / "missing-folder");
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  buffer.appendData(pattern(0, 4500));
  EXPECT_EQ(buffer.bytesWritten(), 4500);
  EXPECT_FALSE(std::filesystem::exists(buffer.filePath()));
}

TEST_F(StreamBufferTest, fullSizeRotationKeepsExactlyTheNewest57600000Bytes) {
  StreamBuffer buffer(StreamBuffer::Limits{}, dir());
  EXPECT_EQ(buffer.limits().maxBytes, 57'600'000);
  EXPECT_EQ(buffer.limits().rotationThreshold, 230'400'000);
  EXPECT_EQ(buffer.limits().copyPieceBytes, 65'536u);
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  constexpr std::int64_t kChunk = 4'800'000;  // 48 chunks make the threshold exactly
  for (std::int64_t at = 0; at < 230'400'000; at += kChunk) buffer.appendData(pattern(at, kChunk));
  EXPECT_EQ(buffer.bytesWritten(), 230'400'000);
  EXPECT_EQ(std::filesystem::file_size(buffer.filePath()), 230'400'000u);

  buffer.appendData(pattern(230'400'000, 1));
  EXPECT_EQ(buffer.bytesWritten(), 57'600'000);
  ASSERT_EQ(std::filesystem::file_size(buffer.filePath()), 57'600'000u);
  EXPECT_TRUE(contents(buffer.filePath()) == pattern(230'400'001 - 57'600'000, 57'600'000));
}

TEST_F(StreamBufferTest, fileIsNamedByAFreshUuidInThisProcesssBufferFolder) {
  StreamBuffer first(StreamBuffer::Limits{}, dir());
  StreamBuffer second(StreamBuffer::Limits{}, dir());
  const std::regex name("driftdial_buffer_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp3");
  EXPECT_TRUE(std::regex_match(first.filePath().filename().string(), name)) << first.filePath();
  EXPECT_EQ(first.filePath().parent_path(), dir());
  EXPECT_NE(first.filePath(), second.filePath());
  EXPECT_FALSE(std::filesystem::exists(first.filePath()));  // nothing made before start

  StreamBuffer byDefault;
  EXPECT_EQ(byDefault.filePath().parent_path(), BufferFolder::forThisProcess());
  EXPECT_EQ(BufferFolder::forThisProcess(), BufferFolder::root() / std::to_string(::getpid()));
}

TEST_F(StreamBufferTest, buffersLiveUnderTheUsersCacheFolder) {
  const char* previous = std::getenv("XDG_CACHE_HOME");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_CACHE_HOME", dir_.path().toUtf8().constData(), 1);
  EXPECT_EQ(BufferFolder::root(), dir() / "Driftdial" / "buffers");
  if (previous != nullptr)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(StreamBufferTest, staleBufferFoldersOfEndedProcessesGoAtStartAndLiveOnesStay) {
  const std::filesystem::path root = dir() / "buffers";
  const auto makeFolder = [&](const char* name) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "driftdial_buffer_0.mp3") << "recorded";
    std::ofstream(root / name / ".lock");
    return root / name;
  };
  const auto ended = makeFolder("4000001");
  const auto live = makeFolder("4000002");
  std::filesystem::create_directories(root / "4000003");  // ended before it took its lock

  // Another running process holding its folder's lock, as a second Driftdial would.
  QProcess holder;
  holder.start(QStringLiteral("flock"), {QString::fromStdString((live / ".lock").string()), QStringLiteral("-c"),
                                         QStringLiteral("echo locked; exec cat")});
  QByteArray said;
  ASSERT_TRUE(waitUntil(
      [&] {
        said += holder.readAllStandardOutput();
        return said.contains("locked");
      },
      10s))
      << holder.state() << " " << said.toStdString() << holder.readAllStandardError().toStdString();

  EXPECT_EQ(BufferFolder::removeStale(root), 2);
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_FALSE(std::filesystem::exists(root / "4000003"));
  EXPECT_TRUE(std::filesystem::exists(live / "driftdial_buffer_0.mp3"));

  holder.closeWriteChannel();  // cat ends, and with it the lock
  ASSERT_TRUE(holder.waitForFinished(10'000));
  EXPECT_EQ(BufferFolder::removeStale(root), 1);  // its process is gone now
  EXPECT_FALSE(std::filesystem::exists(live));

  // This process's own folder is held while it runs.
  const std::filesystem::path own = BufferFolder::forThisProcess();
  ASSERT_FALSE(own.empty());
  BufferFolder::removeStale(own.parent_path());
  EXPECT_TRUE(std::filesystem::exists(own));
}

TEST_F(StreamBufferTest, restartBeginsAnEmptyFileOfTheSameNameAndStopDeletesIt) {
  StreamBuffer buffer(kSmall, dir());
  buffer.stop();  // never started: harmless
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  buffer.appendData(pattern(0, 300));
  const auto path = buffer.filePath();
  buffer.start(QUrl(QStringLiteral("http://127.0.0.1:9/unused")));
  EXPECT_EQ(buffer.filePath(), path);
  EXPECT_EQ(buffer.bytesWritten(), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  std::ofstream(dir() / "neighbour.mp3") << "keep";
  buffer.stop();
  buffer.stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(dir() / "neighbour.mp3"));
}

TEST_F(StreamBufferTest, writesRunOnAThreadNamedAfterTheQueueLabel) {
  const auto threadNames = [] {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      names.push_back(name);
    }
    return names;
  };
  StreamBuffer buffer(kSmall, dir());
  const auto names = threadNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "se.vyk.driftdia"), names.end());
}

TEST_F(StreamBufferTest, recordsTheStreamAsReceivedAndRestartsFromScratch) {
  const std::string frames = pattern(0, 200'000);
  platform::testing::LoopbackRadioServer radio(frames, 8 * 400'000);  // 400 kB/s
  StreamBuffer buffer(StreamBuffer::Limits{}, dir());
  buffer.start(QUrl(QString::fromStdString(radio.streamUrl())));
  ASSERT_TRUE(waitUntil([&] { return buffer.bytesWritten() >= 150'000; }, 10s));
  const std::string recorded = contents(buffer.filePath());
  ASSERT_GE(recorded.size(), 150'000u);
  EXPECT_EQ(recorded.substr(0, 150'000), frames.substr(0, 150'000));  // body only, no header

  buffer.start(QUrl(QString::fromStdString(radio.streamUrl())));
  EXPECT_LT(buffer.bytesWritten(), 150'000);
  ASSERT_TRUE(waitUntil([&] { return radio.requestCount() == 2 && buffer.bytesWritten() > 1000; }, 10s));
  EXPECT_EQ(contents(buffer.filePath()).substr(0, 1000), frames.substr(0, 1000));
}

// Peers that never deliver audio, each reported once with its reason.
TEST_F(StreamBufferTest, aRequestThatCannotDeliverIsReportedOnceWithItsReason) {
  using Connection = platform::testing::LoopbackHttpServer::Connection;
  const auto headersThen = [](std::function<void(Connection&)> rest) {
    return [rest](Connection& connection) {
      if (connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) rest(connection);
    };
  };
  const auto holdOpen = [](Connection& connection) {
    while (connection.sleepUntil(std::chrono::steady_clock::now() + 50ms)) {
    }
  };
  struct Case {
    const char* name;
    platform::testing::LoopbackHttpServer::Handler serve;  // none: a closed port
    const char* reason;
    bool recordedSome;  // audio had arrived: the recording plays on to its end
  };
  const Case cases[] = {
      {"closed port", nullptr, "refused", false},
      {"error status",
       [](Connection& connection) {
         platform::testing::LoopbackHttpServer::respond(connection, 404, "text/html", "<h1>gone</h1>");
       },
       "404", false},
      {"stream ended", headersThen([](Connection& connection) { connection.write(std::string(4096, 'a')); }), "ended",
       true},
      {"no data after the headers", headersThen(holdOpen), "no audio data", false},
      {"data that stops", headersThen([&](Connection& connection) {
         if (connection.write(std::string(4096, 'a'))) holdOpen(connection);
       }),
       "no data for", true},
      // Header lines for ever: the transfer time-out, restarted by every byte,
      // never ends it; the cap on the response head does.
      {"endless header lines",
       [](Connection& connection) {
         if (!connection.write("HTTP/1.0 200 OK\r\n")) return;
         const std::string line = "X-Filler: " + std::string(200, 'x') + "\r\n";
         while (connection.write(line)) {
         }
       },
       "longer than", false},
      // A line at a time, far below that cap: the deadline to the first audio byte ends it.
      {"trickled header lines",
       [](Connection& connection) {
         if (!connection.write("HTTP/1.0 200 OK\r\n")) return;
         while (connection.write("X-Filler: x\r\n") && connection.sleepUntil(std::chrono::steady_clock::now() + 50ms)) {
         }
       },
       "no audio data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::testing::LoopbackHttpServer> server;
    if (c.serve) server.emplace(c.serve);
    StreamBuffer::Limits limits;
    limits.firstDataDeadline = 1s;
    limits.stallTimeout = 1s;
    StreamBuffer buffer(limits, dir());
    Reported reported(buffer);
    buffer.start(QUrl(QString::fromStdString(server ? server->url("/stream.mp3") : "http://127.0.0.1:1/stream.mp3")));
    ASSERT_TRUE(waitUntil([&] { return !reported.reasons.empty(); }, 30s));
    EXPECT_TRUE(reported.reasons.front().contains(QLatin1String(c.reason))) << reported.reasons.front().toStdString();
    EXPECT_EQ(reported.recordedSome.front(), c.recordedSome);
    EXPECT_EQ(contents(buffer.filePath()).find("gone"), std::string::npos);  // an error page is not audio
    // Once: nothing further arrives for the aborted request.
    waitUntil([] { return false; }, 300ms);  // room for late reports
    EXPECT_EQ(reported.reasons.size(), 1u);
  }
}

TEST_F(StreamBufferTest, endlessHeaderLinesAreCutOffWithinBoundedMemoryAndTheNextStreamRecords) {
  const auto residentKiB = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0L;
  };
  platform::testing::LoopbackHttpServer server([](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\n")) return;
    const std::string lines = [] {
      std::string block;
      for (int i = 0; i < 64; ++i) block += "X-Filler: " + std::string(1000, 'x') + "\r\n";
      return block;
    }();
    while (connection.write(lines)) {
    }
  });
  const long before = residentKiB();
  StreamBuffer::Limits limits;
  limits.firstDataDeadline = 3s;
  StreamBuffer buffer(limits, dir());
  bool failed = false;
  buffer.onFailure = [&](const QString&, bool) { failed = true; };
  buffer.start(QUrl(QString::fromStdString(server.url("/stream.mp3"))));
  ASSERT_TRUE(waitUntil([&] { return failed; }, 60s));
  // Generous: the head is cut at 64 KiB; this only tells megabytes from gigabytes.
  EXPECT_LT(residentKiB() - before, 64 * 1024);

  // The same buffer records the next stream: nothing is left reading the endless one.
  const std::string frames = pattern(0, 100'000);
  platform::testing::LoopbackRadioServer radio(frames, 8 * 400'000);
  buffer.start(QUrl(QString::fromStdString(radio.streamUrl())));
  ASSERT_TRUE(waitUntil([&] { return buffer.bytesWritten() >= 50'000; }, 30s));
  EXPECT_EQ(contents(buffer.filePath()).substr(0, 50'000), frames.substr(0, 50'000));
}

TEST_F(StreamBufferTest, aStreamTrickledForLongerThanEveryTimeOutEndsOnlyByItsStallRule) {
  // A live stream never ends: no deadline for the whole exchange may cut it, only
  // a pause longer than the stall time-out. Here the bytes keep coming for three
  // times that (and three times the first-data deadline), then stop.
  constexpr int kPieces = 30;
  platform::testing::LoopbackHttpServer server([](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
    for (int piece = 0; piece < kPieces; ++piece) {
      if (!connection.write(pattern(piece * 100, 100)) ||
          !connection.sleepUntil(std::chrono::steady_clock::now() + 100ms)) {
        return;
      }
    }
    while (connection.sleepUntil(std::chrono::steady_clock::now() + 50ms)) {
    }
  });
  StreamBuffer::Limits limits;
  limits.firstDataDeadline = 1s;
  limits.stallTimeout = 1s;
  StreamBuffer buffer(limits, dir());
  std::vector<QString> reasons;
  buffer.onFailure = [&](const QString& reason, bool) { reasons.push_back(reason); };
  buffer.start(QUrl(QString::fromStdString(server.url("/stream.mp3"))));
  ASSERT_TRUE(waitUntil([&] { return !reasons.empty(); }, 30s));
  EXPECT_TRUE(reasons.front().contains(QLatin1String("no data for"))) << reasons.front().toStdString();
  EXPECT_EQ(buffer.bytesWritten(), kPieces * 100);
  EXPECT_EQ(contents(buffer.filePath()), pattern(0, kPieces * 100));
}

// A server that relays a live encoder's whole pages sends nothing between
// them: around a stall, up to a page's sound more on each side. The stall
// rule allows for twice the longest page's sound, so a stall a little over
// its time-out in a stream of long pages (FLAC outside the streamable subset,
// 0.74 s) is waited out; a stream that then stops for good still ends, by
// the longer allowance. (With the time-out alone, the stall ended the stream.)
TEST_F(StreamBufferTest, aStallBetweenWholeLongPagesIsWaitedOutForTwoPagesMore) {
  using Clock = std::chrono::steady_clock;
  QTemporaryDir media;
  const std::string file = media.filePath(QStringLiteral("long.oga")).toStdString();
  ASSERT_TRUE(TestMedia::makeSecondsOgg(file, 10, "flacenc blocksize=16384 streamable-subset=false", 44100));
  const std::string ogg = TestMedia::readFile(file);
  const std::vector<std::size_t> pageEnds = TestMedia::oggPageEnds(ogg);
  ASSERT_GE(pageEnds.size(), 10u);
  constexpr std::size_t kBeforeStall = 6;  // pages: headers, then sound whose pages the index has timed
  constexpr std::size_t kAfterStall = 10;
  constexpr auto kStall = 2200ms;  // over the time-out (1.5 s), under it and two pages' sound (3 s)
  platform::testing::LoopbackHttpServer server([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\n\r\n") ||
        !connection.write(std::string_view(ogg).substr(0, pageEnds[kBeforeStall - 1])) ||
        !connection.sleepUntil(Clock::now() + kStall) ||
        !connection.write(std::string_view(ogg).substr(pageEnds[kBeforeStall - 1],
                                                       pageEnds[kAfterStall - 1] - pageEnds[kBeforeStall - 1])))
      return;
    while (connection.sleepUntil(Clock::now() + 50ms)) {
    }
  });
  StreamBuffer::Limits limits;
  limits.stallTimeout = 1500ms;
  limits.trickleWindow = 60s;  // not judged here
  StreamBuffer buffer(limits, dir());
  Reported reported(buffer);
  buffer.start(QUrl(QString::fromStdString(server.url("/stream.oga"))));
  ASSERT_TRUE(waitUntil([&] { return !reported.reasons.empty(); }, 30s));
  EXPECT_EQ(buffer.bytesWritten(), static_cast<std::int64_t>(pageEnds[kAfterStall - 1]))
      << "ended during the stall: " << reported.reasons.front().toStdString();
  const double longestPage = buffer.index()->longestPageSeconds();
  EXPECT_NEAR(longestPage, 32768.0 / 44100.0, 1e-9);  // two frames of 16384 samples
  // It ended once the time-out and twice that page (in whole milliseconds) went by without a byte.
  EXPECT_EQ(reported.reasons.front().toStdString(),
            QStringLiteral("no data for %1 s").arg(std::floor(1500 + 2000 * longestPage) / 1000).toStdString());
}

// A clock the test moves by hand, read on the buffer's thread; each read counted.
struct HandClock {
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> movedMs{0};
  std::atomic<int> reads{0};
  StreamBuffer::Clock clock() {
    return [this] {
      ++reads;
      return start + std::chrono::milliseconds(movedMs.load());
    };
  }
};

// The stall time-out counts from the last byte by the buffer's clock, not by
// when its timer fires: a timer may fire early (Qt lets a coarse one fire up to
// 5 % early: a stream ended 7.83 s after its last byte, "no data for 8 s").
// Here the timer fires while the clock stands still or has not yet reached the
// allowance, and nothing ends; once it has, the stream ends, saying that
// allowance. (Before, it ended at the timer's first firing, 0 ms after the
// last byte by its clock.)
TEST_F(StreamBufferTest, aStallEndsTheStreamOnlyOnceTheBuffersClockHasPassedTheAllowance) {
  platform::testing::LoopbackHttpServer server([](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n") || !connection.write(pattern(0, 4096)))
      return;
    while (connection.sleepUntil(std::chrono::steady_clock::now() + 50ms)) {
    }
  });
  StreamBuffer::Limits limits;
  limits.stallTimeout = 200ms;
  limits.trickleWindow = 600s;  // not judged here
  HandClock clock;
  StreamBuffer buffer(limits, dir(), clock.clock());
  Reported reported(buffer);
  buffer.start(QUrl(QString::fromStdString(server.url("/stream.mp3"))));
  ASSERT_TRUE(waitUntil([&] { return buffer.bytesWritten() == 4096; }, 30s));
  for (const std::int64_t moved : {0, 100, 199}) {
    clock.movedMs = moved;
    // Each firing reads the clock: two of them.
    const int reads = clock.reads;
    ASSERT_TRUE(waitUntil([&] { return clock.reads >= reads + 2 || !reported.reasons.empty(); }, 30s));
    ASSERT_TRUE(reported.reasons.empty())
        << "ended " << moved << " ms after the last byte by its clock: " << reported.reasons.front().toStdString();
  }
  clock.movedMs = 200;
  ASSERT_TRUE(waitUntil([&] { return !reported.reasons.empty(); }, 30s));
  EXPECT_EQ(reported.reasons.front().toStdString(), "no data for 0.2 s");
  EXPECT_TRUE(reported.recordedSome.front());
}

// The same on the real clock: a stall well under the allowance is waited
// out, and a stream that then stops for good ends no sooner than the
// allowance after its last byte. The bytes before and after the stall come
// just after a whole second of the monotonic clock, where a coarse timer of
// the allowance would round its time down to that second, firing early.
TEST_F(StreamBufferTest, aStallUnderTheAllowanceIsWaitedOutAndAStopEndsNoSoonerThanTheAllowance) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kAllowance = 3s;
  constexpr auto kStall = 1s;
  std::atomic<Clock::rep> lastByte{0};
  platform::testing::LoopbackHttpServer server([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    const Clock::time_point first(std::chrono::ceil<std::chrono::seconds>(Clock::now().time_since_epoch()) + 75ms);
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n") || !connection.sleepUntil(first) ||
        !connection.write(pattern(0, 4096)) || !connection.sleepUntil(first + kStall) ||
        !connection.write(pattern(4096, 4096)))
      return;
    lastByte = Clock::now().time_since_epoch().count();
    while (connection.sleepUntil(Clock::now() + 50ms)) {
    }
  });
  StreamBuffer::Limits limits;
  limits.stallTimeout = kAllowance;
  limits.trickleWindow = 600s;  // not judged here
  StreamBuffer buffer(limits, dir());
  std::vector<QString> reasons;
  Clock::time_point ended;
  buffer.onFailure = [&](const QString& reason, bool) {
    ended = Clock::now();
    reasons.push_back(reason);
  };
  buffer.start(QUrl(QString::fromStdString(server.url("/stream.mp3"))));
  ASSERT_TRUE(waitUntil([&] { return !reasons.empty(); }, 60s));
  EXPECT_EQ(buffer.bytesWritten(), 8192) << "ended during the stall: " << reasons.front().toStdString();
  ASSERT_NE(lastByte.load(), 0);
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
      ended - Clock::time_point(Clock::duration(lastByte.load())));
  EXPECT_GE(quiet, kAllowance) << "ended " << quiet.count() << " ms after the last byte";
  EXPECT_EQ(reasons.front().toStdString(), "no data for 3 s");
}

// The trickle rule from both sides. A stream that brings far less than it
// needs to play fails like a dead one, though every byte restarts the stall
// time-out; one that brings a quarter of its rate or more is never cut.
TEST_F(StreamBufferTest, aStreamBringingFarLessThanItPlaysFailsAndASlowButSufficientOneIsKept) {
  QTemporaryDir media;
  const std::string mp3 = media.filePath(QStringLiteral("tone.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeMp3(mp3, 10.0));
  const std::string frames = TestMedia::readFile(mp3);
  // Ogg pages are judged by the sound they hold: a tenth of Vorbis's bit rate
  // is still more bytes than the rule for a format it cannot time allows.
  const std::string vorbisFile = media.filePath(QStringLiteral("noise.ogg")).toStdString();
  ASSERT_TRUE(TestMedia::makeOgg(vorbisFile, 10.0, "vorbisenc"));
  const std::string vorbis = TestMedia::readFile(vorbisFile);
  const double vorbisRate = static_cast<double>(vorbis.size()) / 10.0;
  ASSERT_GT(0.1 * vorbisRate, 1024.0);
  // FLAC whose STREAMINFO says its frames (4608 samples) are at most 1152:
  // timed by what each frame says, not by that.
  const std::string flacFile = media.filePath(QStringLiteral("lying.oga")).toStdString();
  constexpr double kFlacSeconds = 30.0;  // longer than three windows: not looped to its start
  ASSERT_TRUE(TestMedia::makeOgg(flacFile, kFlacSeconds, "flacenc", 44100));
  const std::string lyingFlac = TestMedia::withFlacLargestBlock(TestMedia::readFile(flacFile), 1152);
  const double flacRate = static_cast<double>(lyingFlac.size()) / kFlacSeconds;
  // No frames the index reads, though a header of MPEG audio or AAC turns up
  // every 256 bytes (as in compressed Ogg pages): judged by its bytes.
  std::string unknown;
  std::uint32_t noise = 1;
  while (unknown.size() < 100'000) {
    for (int i = 0; i < 252; ++i) {
      noise = noise * 1103515245u + 12345u;
      unknown += static_cast<char>(noise >> 24);
    }
    unknown += unknown.size() % 512 < 256 ? std::string("\xff\xfb\x90\x00", 4) : std::string("\xff\xf1\x50\x80", 4);
  }
  constexpr double kRate = TestMedia::kBitRate / 8.0;
  // Long enough that a busy machine's late sends do not carry a third under the quarter.
  static constexpr std::chrono::milliseconds kWindow = 2s;
  // Ogg pages hold a few tenths of a second each, and the first page of sound
  // is not counted: a window of several pages.
  static constexpr std::chrono::milliseconds kOggWindow = 6s;
  struct Case {
    const char* name;
    const std::string& body;
    double bytesPerSecond;
    bool cut;
    std::chrono::milliseconds window = kWindow;
  };
  const Case cases[] = {
      {"MP3 at a tenth of its bit rate", frames, 0.1 * kRate, true},
      {"MP3 at a fifth of its bit rate", frames, 0.2 * kRate, true},
      {"MP3 at a third of its bit rate", frames, kRate / 3, false},
      {"MP3 at 40 % of its bit rate", frames, 0.4 * kRate, false},
      {"Ogg Vorbis at a tenth of its bit rate", vorbis, 0.1 * vorbisRate, true, kOggWindow},
      {"Ogg Vorbis at half its bit rate", vorbis, 0.5 * vorbisRate, false, kOggWindow},
      {"Ogg FLAC whose header understates its frames, at its own rate", lyingFlac, flacRate, false, kOggWindow},
      {"a byte every 2 s", unknown, 0.5, true},
      {"unknown format at 2 KB/s", unknown, 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuffer::Limits limits;
    limits.trickleWindow = c.window;
    platform::testing::LoopbackRadioServer radio(c.body, 8 * c.bytesPerSecond);
    StreamBuffer buffer(limits, dir());
    Reported reported(buffer);
    buffer.start(QUrl(QString::fromStdString(radio.streamUrl())));
    if (c.cut) {
      ASSERT_TRUE(waitUntil([&] { return !reported.reasons.empty(); }, 30s));
      EXPECT_TRUE(reported.reasons.front().contains(QLatin1String("too little data")))
          << reported.reasons.front().toStdString();
      EXPECT_TRUE(reported.recordedSome.front());
      continue;
    }
    // Three windows' worth recorded: judged three times at least.
    const auto threeWindows =
        static_cast<std::int64_t>(3 * std::chrono::duration<double>(c.window).count() * c.bytesPerSecond);
    ASSERT_TRUE(waitUntil([&] { return buffer.bytesWritten() >= threeWindows || !reported.reasons.empty(); }, 30s));
    EXPECT_TRUE(reported.reasons.empty()) << reported.reasons.front().toStdString();
  }
}

TEST_F(StreamBufferTest, nothingIsReportedForARequestThatWasStoppedOrReplaced) {
  std::vector<QString> reasons;
  {
    StreamBuffer buffer(StreamBuffer::Limits{}, dir());
    buffer.onFailure = [&](const QString& reason, bool) { reasons.push_back(reason); };
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:1/a.mp3")));
    buffer.stop();
    // Replaced by a start of its own: only the new request may be reported.
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:1/b.mp3")));
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:1/c.mp3")));
    ASSERT_TRUE(waitUntil([&] { return !reasons.empty(); }, 30s));
    waitUntil([] { return false; }, 300ms);  // room for late reports
    EXPECT_EQ(reasons.size(), 1u);
    buffer.start(QUrl(QStringLiteral("http://127.0.0.1:1/d.mp3")));
  }                                        // destroyed with a failure on its way
  waitUntil([] { return false; }, 300ms);  // room for late reports
  EXPECT_EQ(reasons.size(), 1u);
}

// Resident memory now, and the most it has been since the process started.
long statusKilobytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return 0;
}

// A server that sends as fast as loopback carries it: TCP holds it back while
// the buffer writes, so neither memory nor the file outgrows its bound.
TEST_F(StreamBufferTest, aServerFasterThanTheDiskKeepsMemoryAndTheFileWithinTheirBounds) {
  // Far more than the read buffer, the chunk and the index together may hold
  // (with room for the rest of the process); unbounded, this run took over 1 GB.
  // AddressSanitizer keeps freed memory in its quarantine (256 MB by default)
  // before reusing it: that much more is resident in that build. The fault this
  // catches held gigabytes.
  constexpr long kQuarantineKilobytes =
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
      256 * 1024;
#else
      0;
#endif
#else
      0;
#endif
  constexpr long kMemoryBoundKilobytes = 128 * 1024 + kQuarantineKilobytes;
  // Some sixty rotations. A loaded AddressSanitizer build records them in about 6 s (the release
  // build in 2 s): the deadline below is room, and a recorder that stalls never gets there.
  constexpr std::uint64_t kRecorded = 400'000'000;
  const StreamBuffer::Limits limits{2'000'000, 8'000'000, 65'536};
  const std::int64_t fileBound = limits.rotationThreshold + StreamBuffer::kChunkBytes;

  QTemporaryDir media;
  const std::string mp3 = media.filePath(QStringLiteral("tone.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeMp3(mp3, 10.0));
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), std::numeric_limits<int>::max());
  StreamBuffer buffer(limits, dir());
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from now, not from earlier tests
  const long atStart = statusKilobytes("VmRSS:");
  buffer.start(QUrl(QString::fromStdString(radio.streamUrl())));
  const auto index = buffer.index();
  std::int64_t largestFile = 0;
  const bool recorded = waitUntil(
      [&] {
        std::error_code gone;  // between a rotation's rename and the next write
        const auto size = std::filesystem::file_size(buffer.filePath(), gone);
        if (!gone) largestFile = std::max(largestFile, static_cast<std::int64_t>(size));
        return index->endOffset() >= kRecorded;
      },
      120s);
  buffer.stop();
  EXPECT_TRUE(recorded) << index->endOffset() << " bytes recorded";
  EXPECT_LE(statusKilobytes("VmHWM:") - atStart, kMemoryBoundKilobytes);
  EXPECT_LE(largestFile, fileBound);
  // A chunk stays a chunk: a rotation follows each (threshold - kept) bytes, give or take one chunk.
  const auto perRotation =
      static_cast<std::uint64_t>(limits.rotationThreshold - limits.maxBytes + StreamBuffer::kChunkBytes);
  EXPECT_GE(index->cutBacks(),
            (index->endOffset() - static_cast<std::uint64_t>(limits.rotationThreshold)) / perRotation);
  // The index keeps only what the file keeps: a second of 128 kb/s is 16 kB.
  EXPECT_LE(index->entryCount(), static_cast<std::size_t>(fileBound / 16'000 + 2));
}

}  // namespace
}  // namespace stream_buffer_tests
