#include "PictureDecoderService.hpp"

#include "Platform/Lifecycle/ProcessStatus.hpp"
#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureDecoderFilter.hpp"
#include "WrenlightCore/PictureDecoderWire.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

namespace wrenlight {
namespace {

namespace wire = PictureDecoderWire;
using Outcome = PictureDecoder::Outcome;

constexpr int kSocket = STDIN_FILENO;
enum Exit { kClosed = 0, kOrphan = 1, kNoLimits = 2, kBadRequest = 3, kLeaving = 4, kNoFilter = 5 };

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(std::size_t(written));
  }
}

// Qt's own handler may look at the terminal or the journal, which the filter
// does not allow: the readers' warnings go to standard error with write(),
// a pipe the program reads and passes on a few lines a picture of.
void sayMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  say("wrenlight-picture-decoder: ");
  say(message.toLocal8Bit().toStdString());
  say("\n");
}

bool readAll(void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(kSocket, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= std::size_t(got);
  }
  return true;
}

bool writeAll(const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::write(kSocket, at, size);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= std::size_t(sent);
  }
  return true;
}

double cpuSeconds() {
  timespec used{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Every reader, and what decoding and scaling use, loaded and set up before
// the limits are measured and the filter shuts the file system out.
void warmUp() {
  QImage picture(480, 320, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  for (const char* format : {"jpeg", "png"}) {
    for (const bool progressive : {false, true}) {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, format);
      writer.setProgressiveScanWrite(progressive);
      writer.write(picture);
      (void)PictureDecoder::decode(bytes, QSize(36, 36));
    }
  }
  const QByteArray gif(
      "GIF89a\x08\x00\x08\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00;",
      35);
  (void)PictureDecoder::decode(gif, QSize(4, 4));
  (void)picture.scaled(36, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  return ::setrlimit(resource, &value) == 0;
}

// The CPU time it had when it was set up: its budget and limit count from there.
double cpuAtReady = 0;

// What the process holds now, plus the headroom; its CPU time from now; no core files.
bool holdToLimits() {
  const std::int64_t address = platform::processStatusBytes(0, "VmSize");
  const std::int64_t data = platform::processStatusBytes(0, "VmData");
  if (address <= 0 || data <= 0) return false;
  // Whole seconds only: what its start took, rounded up, on top.
  const auto cpu = rlim_t(PictureDecoderService::kCpuSeconds) + rlim_t(std::ceil(cpuSeconds()));
  return limit(RLIMIT_CORE, 0, 0) &&
         limit(RLIMIT_AS, rlim_t(address + PictureDecoderService::kHeadroomBytes),
               rlim_t(address + PictureDecoderService::kHeadroomBytes)) &&
         limit(RLIMIT_DATA, rlim_t(data + PictureDecoderService::kHeadroomBytes),
               rlim_t(data + PictureDecoderService::kHeadroomBytes)) &&
         limit(RLIMIT_CPU, cpu, cpu + 1);
}

// Decodes one request; false when the decoder leaves after this reply. A
// request of the wrong form or a socket gone ends the process here.
bool serveOne() {
  wire::Request request;
  if (!readAll(&request, sizeof request)) ::_exit(kClosed);
  if (!wire::wellFormed(request)) ::_exit(kBadRequest);
  wire::Reply reply;
  QImage image;
  bool leaving = false;
  try {
    QByteArray bytes(qsizetype(request.byteCount), Qt::Uninitialized);
    if (!readAll(bytes.data(), std::size_t(bytes.size()))) ::_exit(kClosed);
    auto result = PictureDecoderService::decodeOne(bytes, QSize(int(request.boundWidth), int(request.boundHeight)));
    image = std::move(result.image);
    reply.outcome = std::uint32_t(result.outcome);
  } catch (const std::bad_alloc&) {
    reply.outcome = std::uint32_t(Outcome::tooLarge);
    leaving = true;
  }
  if (reply.outcome == std::uint32_t(Outcome::decoded)) {
    reply.width = std::uint32_t(image.width());
    reply.height = std::uint32_t(image.height());
  }
  leaving = leaving || cpuSeconds() - cpuAtReady >= PictureDecoderService::kCpuBudgetSeconds;
  reply.leaving = leaving ? 1 : 0;
  if (!writeAll(&reply, sizeof reply)) ::_exit(kClosed);
  for (int y = 0; y < int(reply.height); ++y) {
    if (!writeAll(image.constScanLine(y), std::size_t(image.width()) * 4)) ::_exit(kClosed);
  }
  return !leaving;
}

// The decoder's life on its pool thread: set up, then serve until the socket closes.
[[noreturn]] void serve() {
  warmUp();
  if (!holdToLimits()) {
    say("wrenlight-picture-decoder: its limits cannot be set\n");
    ::_exit(kNoLimits);
  }
  if (!PictureDecoderFilter::install()) {
    say("wrenlight-picture-decoder: its system call filter cannot be installed\n");
    ::_exit(kNoFilter);
  }
  cpuAtReady = cpuSeconds();
  if (!writeAll(&wire::kReady, sizeof wire::kReady)) ::_exit(kClosed);
  while (serveOne()) {
  }
  ::_exit(kLeaving);
}

}  // namespace

PictureDecoder::Result PictureDecoderService::decodeOne(const QByteArray& bytes, QSize bound,
                                                        const std::function<bool()>& readOn) {
  auto result = PictureDecoder::decode(bytes, bound, readOn);
  if (result.outcome != Outcome::decoded) return result;
  result.image = result.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (result.image.isNull()) result.outcome = Outcome::tooLarge;
  return result;
}

int PictureDecoderService::run(int argc, char** argv) {
  // Gone with the thread that started it; at once if that went before this line.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 2 || ::getppid() != pid_t(std::atol(argv[1]))) return kOrphan;
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  // One heap, whose large blocks are mapped apart and given back whole.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  qInstallMessageHandler(sayMessage);
  // Served from a thread of Qt's global pool so that a large picture's
  // scaling starts no thread, which the filter would end the decoder for: Qt
  // 6.4 spreads QImage's smooth scaling and format conversions over that
  // pool, except when called from one of its own threads. A later Qt spreads
  // them over a pool of Qt GUI's own (QGuiApplicationPrivate::qtGuiThreadPool),
  // which this does not hold back: there every picture read whole and scaled
  // past about 130,000 pixels (a large GIF, a 16-bit PNG) would end its decoder
  // and get no picture. PictureWorker's tests decode such pictures alike here
  // and there, so a Qt that does that fails them; QT_NO_GUI_THREADPOOL in the
  // decoder's environment would keep that pool from being made.
  QThreadPool& pool = *QThreadPool::globalInstance();
  pool.setExpiryTimeout(-1);
  pool.start([] { serve(); });
  pool.waitForDone();
  return kClosed;
}

}  // namespace wrenlight
