// Channel pictures: whatever bytes a picture host sends, decoded here, in
// this process, as the decoder process decodes them
// (PictureDecoderService::decodeOne: the header rules, then only the reader
// of the format the first bytes name, with the decoder's reader settings, at
// the size the header plans, in the reply's form), after the header rules the
// program applies before a body reaches the decoder (screen(), plan(), and
// decodeCost(), which reads the whole file): hundreds of inputs a second,
// where a round trip through the decoder process for each saw a dozen. The
// round trip, and what holds the decoder (its kernel limits, its filter, its
// deadline), are PictureWorkerTests' and PictureDecoderFilterTests'.
// Findings: a crash or undefined behaviour; a verdict of the first bytes that
// the whole file contradicts; an image of another size than the header
// planned (the program would end the decoder and drop the picture) or of
// another form than the reply's; an input slower than -timeout. A slow file
// is no finding: the decoder's limits end it in the program. Here the reader
// meets the file's end once the decode has taken kSlowSeconds of this
// thread's CPU; the known slow kinds (empty markers by the hundred thousand,
// repeated refinement scans), which would still cost seconds each in the
// header rules under the sanitizers, are no seeds: the worker's tests run
// them through the decoder.
// Inputs go up to 64 KiB unless -max_len says otherwise: logos' sizes, and
// cheap enough to copy for each input.
#include <QByteArray>
#include <QImage>

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "PictureDecoderService.hpp"
#include "WrenlightCore/PictureDecoder.hpp"

namespace {

using wrenlight::PictureDecoder;

const QSize kBound{36, 36};
constexpr const char* kDefaultMaxLen = "-max_len=65536";
// A quarter of a second, the program's patience with one picture while others
// wait: a decode past it is a slow one, whatever more it would do.
constexpr double kSlowSeconds = 0.25;

double threadCpuSeconds() {
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto screened = PictureDecoder::screen(bytes, kBound);
  const auto plan = PictureDecoder::plan(bytes, kBound);
  (void)PictureDecoder::decodeCost(bytes, kBound);
  // What the program refuses on the header never reaches the decoder.
  if (plan.outcome != PictureDecoder::Outcome::decoded) return 0;
  const double limit = threadCpuSeconds() + kSlowSeconds;
  const auto result =
      wrenlight::PictureDecoderService::decodeOne(bytes, kBound, [limit] { return threadCpuSeconds() < limit; });
  // The verdict on the first bytes is the whole file's, but for what lies further on.
  if (screened && *screened != result.outcome && *screened != PictureDecoder::Outcome::decoded) std::abort();
  if (result.outcome != PictureDecoder::Outcome::decoded) return 0;
  if (result.image.size() != plan.size || result.image.format() != QImage::Format_ARGB32_Premultiplied) {
    std::fprintf(stderr, "decoded at %d x %d (format %d); planned %d x %d\n", result.image.width(),
                 result.image.height(), int(result.image.format()), plan.size.width(), plan.size.height());
    std::abort();
  }
  return 0;
}
