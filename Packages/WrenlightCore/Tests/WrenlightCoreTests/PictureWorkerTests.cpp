#include "WrenlightCore/PictureWorker.hpp"

#include "Platform/Testing/CapturedLog.hpp"
#include "Platform/Testing/ChildSignal.hpp"
#include "Platform/Testing/ProcessMemory.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/PictureDecoderLog.hpp"
#include "WrenlightCore/Testing/PictureFiles.hpp"
#include "TestChild.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlight {
namespace {

using Outcome = PictureDecoder::Outcome;
using platform::testing::waitUntil;

const QSize kIconBound{36, 36};
// A picture's deadline in the decoder, and the time to end that decoder.
constexpr auto kHeld = std::chrono::milliseconds(8000);

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray procFile(pid_t pid, const char* name) {
  return readAll(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
}

// Whether `pid` is a decoder that still runs: not gone, and not a zombie left
// to a parent that does not reap it (whose threads have all ended).
bool decoderRuns(pid_t pid) {
  const QByteArray stat = procFile(pid, "stat");
  const qsizetype nameEnd = stat.lastIndexOf(')');
  if (nameEnd < 0 || !stat.contains("(wrenlight-pictu")) return false;
  const char state = stat.size() > nameEnd + 2 ? stat[nameEnd + 2] : 'X';
  const auto threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  return (state != 'Z' && state != 'X') || threads.size() > 1;
}

// Everything written to this process's standard error while it lives, kept
// in a file of its own: also what a decoder that shares it writes there.
class CapturedStandardError {
 public:
  CapturedStandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    if (file_ != nullptr) ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  qint64 bytes() const {
    struct stat info {};
    return file_ != nullptr && ::fstat(::fileno(file_), &info) == 0 ? qint64(info.st_size) : -1;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// "pid (name) state ppid pgrp session tty_nr …": the fields after the name.
QList<QByteArray> statFields(pid_t pid) {
  const QByteArray stat = procFile(pid, "stat");
  return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

bool sameFile(const QString& path, int fd) {
  struct stat there {};
  struct stat here {};
  return ::stat(QFile::encodeName(path).constData(), &there) == 0 && ::fstat(fd, &here) == 0 &&
         there.st_dev == here.st_dev && there.st_ino == here.st_ino;
}

PictureDecoder::Result decodeThrough(PictureWorker& worker, const QByteArray& bytes,
                                     std::chrono::milliseconds held = kHeld) {
  auto decoding = worker.decodeLater(bytes, kIconBound);
  EXPECT_TRUE(waitUntil([&] { return decoding.isFinished(); }, held));
  decoding.waitForFinished();
  return decoding.result();
}

QImage premultiplied(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// What comes back from the decoder is what the program would have decoded,
// pixel for pixel, and a refusal is the same refusal.
TEST(PictureWorker, picturesComeBackAsTheyDecodeHere) {
  platform::testing::ensureApplication();
  QImage gradient(400, 300, QImage::Format_RGB32);
  for (int y = 0; y < gradient.height(); ++y) {
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  }
  const QByteArray files[] = {
      testing::encoded(gradient, "png"),
      testing::encoded(gradient, "jpeg"),
      testing::gif({300, 200}),
      testing::encoded(testing::noise({1500, 1000}), "png"),
      // Read whole and scaled by QImage, which spreads a picture this large
      // over threads but on a thread of Qt's global pool: the decoder starts
      // none (PictureDecoderService), and its filter would end it if it did.
      testing::gif({1000, 1000}),
      testing::png16({1000, 1000}),
      testing::jpegWithEmptyScans({2603, 1952}, false, false, 0),  // at the memory bound
      testing::png16({2048, 2048}),                                // refused by its header
      "<html><body>Not Found</body></html>",
  };
  // The largest take a few hundred milliseconds here: on a busy machine, with
  // the decoder's start, more than a picture's deadline.
  PictureWorker::Options roomy;
  roomy.deadline = std::chrono::seconds(60);
  PictureWorker worker(QStringLiteral("alike"), roomy);
  for (const QByteArray& file : files) {
    SCOPED_TRACE(file.left(24).toHex().toStdString());
    const auto here = PictureDecoder::decode(file, kIconBound);
    const auto there = decodeThrough(worker, file, roomy.deadline + kHeld);
    EXPECT_EQ(there.outcome, here.outcome);
    EXPECT_EQ(premultiplied(there.image), premultiplied(here.image));
  }
}

// Files that pass every header rule yet held the worker for seconds to
// minutes (libjpeg's list of saved markers, arithmetic refinement scans) or
// held tens of megabytes (the header reader's list of image data chunks):
// each ends, as a picture or none, within a picture's deadline, and the
// program holds little more than the file meanwhile.
TEST(PictureWorker, filesPastEveryRuleEndWithinTheDeadlineAndHoldLittle) {
  platform::testing::ensureApplication();
  constexpr qint64 kProgramBytes = 4 * 1024 * 1024;
  struct Hostile {
    const char* name;
    QByteArray bytes;
  };
  const Hostile files[] = {
      {"JPEG of 150,000 empty comments before its scan", testing::jpegWithEmptyMarkers({64, 64}, 150'000, false)},
      {"JPEG of 150,000 empty comments after its scan", testing::jpegWithEmptyMarkers({64, 64}, 150'000, true)},
      // Just inside the block rule: 1024 blocks a scan.
      {"arithmetic JPEG of noise and 32,000 AC refinement scans",
       testing::jpegWithRepeatedRefinementScans({256, 256}, 32'000)},
      {"PNG of 64 x 64 and 600,000 empty image data chunks", testing::pngWithEmptyImageDataChunks({64, 64}, 600'000)},
  };
  PictureWorker worker(QStringLiteral("hostile"));
  for (const Hostile& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(file.bytes.isEmpty());
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here
    const qint64 before = platform::testing::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    auto decoding = worker.decodeLater(file.bytes, kIconBound);
    EXPECT_TRUE(waitUntil([&] { return decoding.isFinished(); }, kHeld)) << "held " << clock.elapsed() << " ms";
    decoding.waitForFinished();
    const auto result = decoding.result();
    EXPECT_LE(platform::testing::peakResidentBytes() - before, kProgramBytes);
    if (result.outcome == Outcome::decoded) {
      EXPECT_EQ(result.image.size(), QSize(36, 36));
    } else {
      EXPECT_EQ(result.outcome, Outcome::tooLarge) << "past its limits: not worth another try";
    }
  }
  // And the next picture is decoded as ever, by a fresh decoder.
  EXPECT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
}

// Files that take the decoder to its limits, queued ahead of logos: each gives
// way once it has had the patience's CPU while others wait, so the logos are
// answered before any of those files is, which then get their whole limits.
TEST(PictureWorker, filesAtTheDecodersLimitsGiveWayToThePicturesBehindThem) {
  platform::testing::ensureApplication();
  PictureWorker worker(QStringLiteral("give way"));
  const QByteArray slow = testing::jpegWithEmptyMarkers({64, 64}, 150'000, false);
  std::vector<QFuture<PictureDecoder::Result>> slowOnes;
  for (int i = 0; i < 4; ++i) slowOnes.push_back(worker.decodeLater(slow, kIconBound));
  std::vector<QFuture<PictureDecoder::Result>> logos;
  for (int i = 0; i < 5; ++i) logos.push_back(worker.decodeLater(testing::gif({16, 16}), kIconBound));
  const auto finished = [](const std::vector<QFuture<PictureDecoder::Result>>& futures) {
    return std::count_if(futures.begin(), futures.end(), [](const auto& future) { return future.isFinished(); });
  };
  QElapsedTimer clock;
  clock.start();
  // Generous: without giving way, the logos would wait every file's limits, and still come within this.
  ASSERT_TRUE(waitUntil([&] { return finished(logos) == qsizetype(logos.size()); }, std::chrono::seconds(60)));
  EXPECT_EQ(finished(slowOnes), 0) << "the logos waited for files at the limits: logos after " << clock.elapsed()
                                   << " ms";
  for (const auto& logo : logos) EXPECT_EQ(logo.result().outcome, Outcome::decoded);
}

// The limits, the filter and the open files are those of the decoder running now.
TEST(PictureWorker, decoderRunsHeldToItsLimits) {
  platform::testing::ensureApplication();
  PictureWorker worker(QStringLiteral("limits"));
  ASSERT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
  const pid_t decoder = worker.decoderProcessId();
  ASSERT_GT(decoder, 0);

  // "Max cpu time  3  4  seconds": name, soft, hard.
  std::map<QByteArray, std::pair<QByteArray, QByteArray>> limits;
  for (const QByteArray& line : procFile(decoder, "limits").split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 5 || words[0] != "Max") continue;
    const qsizetype values = words.size() - (words.last() == "seconds" || words.last() == "bytes" ? 3 : 2);
    limits[words.mid(1, values - 1).join(' ')] = {words[values], words[values + 1]};
  }
  // 2 s past what its start took, to the whole second.
  const QList<QByteArray> cpu = statFields(decoder);
  ASSERT_GE(cpu.size(), 13);
  const qint64 startSeconds = (cpu[11].toLongLong() + cpu[12].toLongLong()) / ::sysconf(_SC_CLK_TCK) + 1;
  const qint64 soft = limits["cpu time"].first.toLongLong();
  EXPECT_GE(soft, 3);
  EXPECT_LE(soft, 2 + startSeconds);
  EXPECT_EQ(limits["cpu time"].second.toLongLong(), soft + 1);
  EXPECT_EQ(limits["core file size"], std::make_pair(QByteArray("0"), QByteArray("0")));
  const QByteArray status = procFile(decoder, "status");
  // What it held once set up, plus room for a file at the cap and the decode bound.
  for (const auto& [limit, held] : {std::pair("address space", "VmSize"), std::pair("data size", "VmData")}) {
    SCOPED_TRACE(limit);
    const qint64 room = limits[limit].first.toLongLong() - platform::processStatusBytes(decoder, held);
    EXPECT_EQ(limits[limit].first, limits[limit].second);
    EXPECT_GT(room, 24 << 20);
    EXPECT_LE(room, 32 << 20);
  }
  EXPECT_GT(worker.decoderPeakBytes(), 0) << "its peak, known once its picture came back";
  EXPECT_TRUE(status.contains("NoNewPrivs:\t1"));
  // Of the program's environment (its session bus, its home…) only where Qt
  // finds its libraries and image readers.
  for (const QByteArray& variable : procFile(decoder, "environ").split('\0')) {
    const QByteArray name = variable.left(variable.indexOf('='));
    EXPECT_TRUE(name.isEmpty() || name == "LD_LIBRARY_PATH" || name == "QT_PLUGIN_PATH") << name.toStdString();
  }
  EXPECT_TRUE(status.contains("Seccomp:\t2")) << "a system call filter";

  // Its socket, output to nowhere, its error output, and the wake-ups of Qt's threads.
  const QString fds = QStringLiteral("/proc/%1/fd/").arg(decoder);
  const QStringList open = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  ASSERT_GE(open.size(), 3);
  EXPECT_EQ(open.mid(0, 3), (QStringList{"0", "1", "2"}));
  EXPECT_TRUE(QFile::symLinkTarget(fds + u'0').contains(QStringLiteral("socket:")));
  EXPECT_EQ(QFile::symLinkTarget(fds + u'1'), QStringLiteral("/dev/null"));
  EXPECT_TRUE(QFile::symLinkTarget(fds + u'2').contains(QStringLiteral("pipe:")));
  for (const QString& fd : open.mid(3)) {
    EXPECT_TRUE(QFile::symLinkTarget(fds + fd).contains(QStringLiteral("anon_inode:[eventfd]"))) << fd.toStdString();
  }
}

// An idle program has no second process; the next picture starts one again.
TEST(PictureWorker, decoderLeavesWhenIdleAndComesBackForTheNextPicture) {
  platform::testing::ensureApplication();
  PictureWorker::Options options;
  options.idle = std::chrono::milliseconds(200);
  PictureWorker worker(QStringLiteral("idle"), options);
  ASSERT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
  ASSERT_TRUE(waitUntil([&] { return worker.decodersStarted() == 1 && worker.decoderProcessId() == 0; }));
  ASSERT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
  EXPECT_EQ(worker.decodersStarted(), 2);
  EXPECT_TRUE(waitUntil([&] { return worker.decoderProcessId() == 0; }));
}

// A decoder that ended between pictures (killed from outside) costs no
// picture: the next one starts a fresh decoder.
TEST(PictureWorker, decoderEndedBetweenPicturesCostsNoPicture) {
  platform::testing::ensureApplication();
  PictureWorker::Options options;
  options.idle = std::chrono::hours(1);  // it ends from outside, not by itself
  PictureWorker worker(QStringLiteral("ended"), options);
  ASSERT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
  const pid_t first = worker.decoderProcessId();
  ASSERT_TRUE(platform::testing::signalChild(first, SIGKILL)) << "no decoder of ours: " << first;
  ASSERT_TRUE(waitUntil([&] { return !decoderRuns(first); }));
  EXPECT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);
  EXPECT_EQ(worker.decodersStarted(), 2);
}

// Files whose every chunk makes libpng warn (a checksum that does not match,
// a time of no meaning) decode as ever, while the program passes on a few
// lines of what the decoder said about them, with a note of what it left
// out: not one line a chunk. The decoder's error output is not the
// program's, and it has no terminal (a session of its own).
TEST(PictureWorker, decoderWarningsReachTheProgramAFewLinesAPicture) {
  platform::testing::ensureApplication();
  const QByteArray files[] = {testing::pngWithWarningChunks({64, 64}, 5'000, false),
                              testing::pngWithWarningChunks({64, 64}, 5'000, true)};
  qint64 written = 0;
  QStringList passedOn;
  {
    CapturedStandardError standardError;
    platform::testing::CapturedLog log("default");
    PictureWorker::Options options;
    options.idle = std::chrono::hours(1);  // still there to be looked at
    PictureWorker worker(QStringLiteral("warnings"), options);
    for (const QByteArray& file : files) EXPECT_EQ(decodeThrough(worker, file).outcome, Outcome::decoded);
    ASSERT_EQ(decodeThrough(worker, testing::gif({16, 16})).outcome, Outcome::decoded);

    const pid_t decoder = worker.decoderProcessId();
    ASSERT_TRUE(decoderRuns(decoder));
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(decoder);
    EXPECT_FALSE(sameFile(fds + u'2', STDERR_FILENO)) << "the program's standard error";
    EXPECT_TRUE(QFile::symLinkTarget(fds + u'2').contains(QStringLiteral("pipe:")));
    const QList<QByteArray> fields = statFields(decoder);
    ASSERT_GE(fields.size(), 5);
    EXPECT_EQ(fields[3].toInt(), decoder) << "the leader of a session of its own";
    EXPECT_EQ(fields[4].toInt(), 0) << "a terminal";
    written = standardError.bytes();
    passedOn = log.lines();
  }
  qint64 passedOnBytes = 0;
  for (const QString& line : passedOn) passedOnBytes += line.toUtf8().size() + 1;
  EXPECT_EQ(written, 0) << "the decoder wrote to the program's standard error";
  EXPECT_LE(passedOn.size(), 2 * (PictureDecoderLog::kLinesAPicture + 1)) << passedOn.join(u'\n').toStdString();
  EXPECT_LE(passedOnBytes, 2 * (PictureDecoderLog::kLinesAPicture + 1) * qint64(PictureDecoderLog::kLineBytes + 3));
  EXPECT_TRUE(passedOn.filter(QStringLiteral("left out")).size() >= 1) << passedOn.join(u'\n').toStdString();
}

// A decoder's start is its own: one whose start costs more CPU than a
// picture's patience and than the decoder's budget (a wrapper burns it
// before it becomes the decoder; CPU time goes on across exec) neither makes
// its first picture give way to the next nor leaves after it: two plain
// logos, one decoder.
TEST(PictureWorker, decoderStartIsNotChargedToItsFirstPicture) {
  platform::testing::ensureApplication();
  QTemporaryDir folder;
  const long burnTicks = ::sysconf(_SC_CLK_TCK) * 6 / 10;  // 0.6 s
  const QString wrapper = folder.filePath(QStringLiteral("slow-start"));
  QFile script(wrapper);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(
      "#!/bin/sh\nparent=$1\nwhile read -r stat < /proc/$$/stat; do\n  set -- ${stat##*') '}\n"
      "  [ $((${12} + ${13})) -ge " +
      QByteArray::number(qint64(burnTicks)) + " ] && exec '" +
      QByteArray::fromStdString(PictureWorker::decoderProgram()) + "' \"$parent\"\ndone\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  PictureWorker::Options options;
  options.program = wrapper.toStdString();
  options.deadline = std::chrono::seconds(60);  // the burn, on a busy machine
  PictureWorker worker(QStringLiteral("slow start"), options);
  auto first = worker.decodeLater(testing::gif({16, 16}), kIconBound);
  auto second = worker.decodeLater(testing::gif({20, 20}), kIconBound);
  ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }, std::chrono::seconds(180)));
  EXPECT_EQ(first.result().outcome, Outcome::decoded);
  EXPECT_EQ(second.result().outcome, Outcome::decoded);
  EXPECT_EQ(worker.decodersStarted(), 1);
}

// A worker made when no file descriptor was left has no wake-up, and could
// not end an exchange under way when it goes (its owner would wait up to a
// picture's deadline): it starts no decoder, and answers each picture at once
// with none.
TEST(PictureWorker, workerWithoutItsWakeUpStartsNoDecoder) {
  platform::testing::ensureApplication();
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const int lowestFree = ::dup(STDIN_FILENO);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  const rlimit noneLeft{rlim_t(lowestFree), files.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &noneLeft), 0);
  auto worker = std::make_unique<PictureWorker>(QStringLiteral("no wake-up"));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  EXPECT_EQ(decodeThrough(*worker, testing::gif({16, 16})).outcome, Outcome::notAPicture);
  EXPECT_EQ(worker->decodersStarted(), 0);
}

// The decoder beside the program is the one started (a build tree moved, or
// the two copied elsewhere together); without one there that can run, the one
// this build made.
TEST(PictureWorker, decoderBesideTheProgramComesFirst) {
  QTemporaryDir folder;
  const std::string program = folder.filePath(QStringLiteral("driftdial")).toStdString();
  const QString built = QString::fromStdString(PictureWorker::decoderProgram(program));
  ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
  const QString beside = folder.filePath(QStringLiteral("wrenlight-picture-decoder"));
  ASSERT_TRUE(QFile::copy(built, beside));
  EXPECT_EQ(QString::fromStdString(PictureWorker::decoderProgram(program)), beside);

  QFile(beside).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(QString::fromStdString(PictureWorker::decoderProgram(program)), built) << "one that cannot run";
}

// Decoders that misbehave: the program takes only the reply it asked for,
// within the deadline, and ends the decoder otherwise.
TEST(PictureWorker, decoderThatRepliesOtherwiseOrNotAtAllCostsItsPicture) {
  platform::testing::ensureApplication();
  QTemporaryDir folder;
  const auto script = [&](const char* name, const QByteArray& body) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path.toStdString();
  };
  struct Decoder {
    const char* name;
    std::string program;
    Outcome outcome;
  };
  const Decoder decoders[] = {
      // "Decoded" at 4096 x 4096, and pixels without end.
      {"a reply of another size",
       script("large",
              "printf '\\000\\000\\000\\000\\000\\020\\000\\000\\000\\020\\000\\000\\000\\000\\000\\000'\n"
              "exec cat /dev/zero\n"),
       Outcome::tooLarge},
      {"an outcome of no meaning", script("garbled", "printf 'garbled reply!!!'\nexec sleep 60\n"), Outcome::tooLarge},
      {"no reply", script("silent", "exec sleep 60\n"), Outcome::tooLarge},
      {"an end before replying", script("ending", "exit 0\n"), Outcome::tooLarge},
      {"no program", folder.filePath(QStringLiteral("missing")).toStdString(), Outcome::notAPicture},
  };
  for (const Decoder& decoder : decoders) {
    SCOPED_TRACE(decoder.name);
    PictureWorker::Options options;
    options.program = decoder.program;
    options.deadline = std::chrono::milliseconds(1500);
    PictureWorker worker(QStringLiteral("misbehaving"), options);
    QElapsedTimer clock;
    clock.start();
    const auto result = decodeThrough(worker, testing::gif({16, 16}));
    EXPECT_EQ(result.outcome, decoder.outcome);
    EXPECT_TRUE(result.image.isNull());
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(worker.decoderProcessId(), 0) << "ended";
  }
}

// The program's icon cache is never destroyed: at a quit it stops its worker
// before the program's objects go. Stopped while a slow picture is decoded
// and pictures to save wait: the decode ends at once, every picture not yet
// answered is answered (no picture), what was saved is whole, the thread and
// the decoder are gone, and a picture asked for afterwards is answered at
// once.
TEST(PictureWorker, stoppedWorkerRunsNothingMoreAndAnswersEveryPicture) {
  platform::testing::ensureApplication();
  QTemporaryDir folder;
  PictureWorker worker(QStringLiteral("stopping"));
  std::vector<QFuture<PictureDecoder::Result>> pictures;
  pictures.push_back(worker.decodeLater(testing::jpegWithEmptyMarkers({64, 64}, 150'000, false), kIconBound,
                                        folder.filePath(QStringLiteral("slow.png"))));
  for (int n = 0; n < 5; ++n)
    pictures.push_back(worker.decodeLater(testing::gif({16, 16}), kIconBound, folder.filePath(QString::number(n))));
  pid_t decoder = 0;
  ASSERT_TRUE(waitUntil([&] { return (decoder = worker.decoderProcessId()) != 0; }, std::chrono::seconds(30)));
  QElapsedTimer clock;
  clock.start();
  worker.stop();
  EXPECT_LT(clock.elapsed(), 3000) << "waited for the slow picture";
  for (auto& picture : pictures) ASSERT_TRUE(picture.isFinished());
  // The gifs the slow picture gave way to (a busy machine) were saved whole, the others not at all.
  for (const QString& saved : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(QImage(folder.filePath(saved), "PNG").isNull()) << saved.toStdString();
  EXPECT_FALSE(decoderRuns(decoder));
  EXPECT_EQ(worker.decoderProcessId(), 0);
  for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    EXPECT_NE(readAll(QStringLiteral("/proc/self/task/%1/comm").arg(thread)).trimmed(), "stopping");
  auto later = worker.decodeLater(testing::gif({16, 16}), kIconBound, folder.filePath(QStringLiteral("later")));
  ASSERT_TRUE(later.isFinished());
  EXPECT_EQ(later.result().outcome, Outcome::notAPicture);
  worker.stop();  // again: nothing more to do
}

// The program ends while its decoder works on a slow picture: it quits (its
// threads go, and the worker with them, never destroyed: the icon cache lives
// as long as the program), it is killed, or it crashes. Its decoder goes too.
TEST(PictureWorker, noDecoderOutlivesTheProgram) {
  if (const auto part = testing::TestChild::part()) {
    // The program: "<ending> <file>", where it writes its decoder's id.
    const std::string ending = part->substr(0, part->find(' '));
    const std::string file = part->substr(part->find(' ') + 1);
    auto* worker = new PictureWorker(QStringLiteral("program"));
    (void)worker->decodeLater(testing::jpegWithEmptyMarkers({64, 64}, 150'000, false), kIconBound);
    if (!waitUntil([&] { return worker->decoderProcessId() != 0; }, std::chrono::seconds(30))) ::_exit(2);
    std::ofstream(file + ".new") << worker->decoderProcessId();
    std::rename((file + ".new").c_str(), file.c_str());
    if (ending == "quits") ::_exit(0);
    if (ending == "crashes") {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::abort();
    }
    while (true) ::pause();
  }
  platform::testing::ensureApplication();
  QTemporaryDir folder;
  for (const char* ending : {"quits", "isKilled", "crashes"}) {
    SCOPED_TRACE(ending);
    const QString file = folder.filePath(QString::fromLatin1(ending));
    testing::TestChild program(std::string(ending) + ' ' + file.toStdString());
    pid_t decoder = 0;
    ASSERT_TRUE(waitUntil([&] { return (decoder = pid_t(readAll(file).toInt())) > 0; }, std::chrono::seconds(30)))
        << "the program started no decoder";
    EXPECT_TRUE(decoderRuns(decoder));
    if (std::string_view(ending) == "isKilled") {
      ASSERT_TRUE(platform::testing::signalChild(program.pid(), SIGKILL));
    }
    ASSERT_TRUE(program.wait()) << "the program did not end";
    EXPECT_TRUE(waitUntil([&] { return !decoderRuns(decoder); }, std::chrono::seconds(10)));
  }
}

// A decoder that cannot put itself under its system call filter (a kernel, or
// a sandbox around the program, that refuses seccomp) decodes nothing: it
// ends, and the picture gets none.
TEST(PictureWorker, decoderThatCannotShutItselfInDecodesNothing) {
  if (testing::TestChild::part()) {
    // The program, where seccomp() fails as on a kernel without filters; its
    // worker's thread, and the decoder that thread starts, inherit that.
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    sock_filter refuseSeccomp[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_seccomp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(refuseSeccomp)), refuseSeccomp};
    ASSERT_EQ(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program), 0);
    PictureWorker worker(QStringLiteral("unfiltered"));
    auto decoding = worker.decodeLater(testing::gif({16, 16}), kIconBound);
    decoding.waitForFinished();
    ::_exit(10 + int(decoding.result().outcome));
  }
  platform::testing::ensureApplication();
  testing::TestChild program("refuses seccomp");
  const auto status = program.wait();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 10 + int(Outcome::tooLarge)) << "decoded without its filter";
}

}  // namespace
}  // namespace wrenlight
