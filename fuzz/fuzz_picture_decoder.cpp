// Channel pictures: whatever bytes a picture host sends, decodeCost() and
// decode() end without a crash, and decoding holds no more memory than the
// stated cost, nor the thread for long. The bytes the decoder holds at once
// are counted through the sanitizer's allocation hooks while decode() runs:
// past its cost (or, for a refused or unreadable file, past a little slack)
// the input fails, and so does any single allocation past twice the bound,
// before it is touched. The thread's CPU time in decode() is counted too
// (not the wall clock, which a busy machine stretches): past kMaxDecodeSeconds
// the input fails. Inputs go up to 256 KiB unless -max_len says otherwise:
// the smallest files that decode for seconds are some 80 KB.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <sanitizer/allocator_interface.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureHeader.hpp"

namespace {

using wrenlight::PictureDecoder;

const QSize kBound{36, 36};
// What refusing takes: the reader and its buffer, a few of Qt's own small objects.
constexpr std::int64_t kSlack = 256 * 1024;
// The slowest decode the rules let through takes a few tenths of a second here.
constexpr double kMaxDecodeSeconds = 2.0;
constexpr const char* kDefaultMaxLen = "-max_len=262144";

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void onAllocate(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  if (static_cast<std::int64_t>(size) > 2 * PictureDecoder::kMaxDecodeBytes) {
    std::fprintf(stderr, "one allocation of %zu bytes, past twice the bound\n", size);
    std::abort();
  }
  const std::int64_t now = held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void onFree(const volatile void* pointer) {
  if (!counting.load(std::memory_order_relaxed)) return;
  held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer reads its flags after this: a default length large enough for
  // the slow files, unless one is given.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  if (std::none_of(arguments.begin(), arguments.end(),
                   [](const char* a) { return std::string_view(a).rfind("-max_len=", 0) == 0; })) {
    arguments.push_back(const_cast<char*>(kDefaultMaxLen));
    arguments.push_back(nullptr);
    *argc = int(arguments.size() - 1);
    *argv = arguments.data();
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
  // Load the readers' plug-ins once, outside the counting.
  for (const char* format : {"png", "jpeg", "gif"}) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    if (std::string_view(format) == "gif") {
      bytes = QByteArray(
          "GIF89a\x08\x00\x08\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
          "\x02\x02\x44\x01\x00;",
          35);
    } else {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, format);
    }
    (void)PictureDecoder::decode(bytes, kBound);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto cost = PictureDecoder::decodeCost(bytes, kBound);
  const auto screened = PictureDecoder::screen(bytes, kBound);
  held = 0;
  peak = 0;
  const double started = threadSeconds();
  counting = true;
  PictureDecoder::Result result = PictureDecoder::decode(bytes, kBound);
  result.image = QImage();
  counting = false;
  const double seconds = threadSeconds() - started;
  // The verdict on the first bytes is the whole file's, but for a PNG's metadata further on.
  if (screened && *screened != result.outcome && *screened != PictureDecoder::Outcome::decoded) std::abort();
  if (result.outcome == PictureDecoder::Outcome::decoded && !cost) std::abort();
  const std::int64_t allowed =
      std::max<std::int64_t>(result.outcome == PictureDecoder::Outcome::tooLarge ? 0 : cost.value_or(0), 0) + kSlack;
  if (peak > allowed) {
    std::fprintf(stderr, "decoding held %lld bytes; its stated cost is %lld\n", static_cast<long long>(peak.load()),
                 static_cast<long long>(cost.value_or(-1)));
    std::abort();
  }
  if (seconds > kMaxDecodeSeconds) {
    std::fprintf(stderr, "decoding took %.2f s of the thread's time (outcome %d)\n", seconds, int(result.outcome));
    std::abort();
  }
  return 0;
}
