// Channel pictures: whatever bytes a picture host sends, they end as an image
// of the size their header promised or as no picture, within a picture's
// deadline, by the program's own path: the header rules here (screen(),
// plan(), and decodeCost(), which reads the whole file), then the decode in
// the decoder process under its kernel limits (PictureWorker). A decode that
// passes those limits is no finding: the decoder is ended and the picture is
// none. Findings: a crash or undefined behaviour here; a verdict of the first
// bytes that the whole file contradicts; an image of another size than
// planned; an answer later than the deadline and the time to end a decoder;
// and memory held in this process while the worker waits for the decoder
// (counted through the sanitizer's allocation hooks) past what a reply takes.
// Inputs go up to 512 KiB unless -max_len says otherwise: the smallest files
// that held a decoder for seconds are some 200 to 500 KB.
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureWorker.hpp"

namespace {

using wrenlight::PictureDecoder;

const QSize kBound{36, 36};
// The worker's queue, the reply and its image, a few of Qt's own small objects.
constexpr std::int64_t kSlack = 256 * 1024;
constexpr const char* kDefaultMaxLen = "-max_len=524288";
const wrenlight::PictureWorker::Options kOptions{};
// A picture's deadline, and the time to end its decoder on a busy machine.
const std::int64_t kMaxAnswerMs = kOptions.deadline.count() + 2000;

std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void onAllocate(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const std::int64_t now = held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void onFree(const volatile void* pointer) {
  if (!counting.load(std::memory_order_relaxed)) return;
  held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
}

wrenlight::PictureWorker& worker() {
  static auto* pictures = new wrenlight::PictureWorker(QStringLiteral("fuzz"), kOptions);
  return *pictures;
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
  __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto screened = PictureDecoder::screen(bytes, kBound);
  const auto plan = PictureDecoder::plan(bytes, kBound);
  (void)PictureDecoder::decodeCost(bytes, kBound);
  QElapsedTimer clock;
  clock.start();
  held = 0;
  peak = 0;
  counting = true;
  auto decoding = worker().decodeLater(bytes, kBound);
  decoding.waitForFinished();
  PictureDecoder::Result result = decoding.result();
  const QSize decodedSize = result.image.size();
  result.image = QImage();
  decoding = {};
  counting = false;
  const std::int64_t answerMs = clock.elapsed();
  // The verdict on the first bytes is the whole file's, but for what lies further on.
  if (screened && *screened != result.outcome && *screened != PictureDecoder::Outcome::decoded) std::abort();
  if (result.outcome == PictureDecoder::Outcome::decoded &&
      (plan.outcome != PictureDecoder::Outcome::decoded || decodedSize != plan.size)) {
    std::fprintf(stderr, "decoded at %d x %d; planned %d x %d\n", decodedSize.width(), decodedSize.height(),
                 plan.size.width(), plan.size.height());
    std::abort();
  }
  if (answerMs > kMaxAnswerMs) {
    std::fprintf(stderr, "answered after %lld ms (outcome %d)\n", static_cast<long long>(answerMs),
                 int(result.outcome));
    std::abort();
  }
  if (peak > kSlack) {
    std::fprintf(stderr, "this process held %lld bytes while the decoder worked\n",
                 static_cast<long long>(peak.load()));
    std::abort();
  }
  return 0;
}
