#include "WrenlightCore/PictureImageData.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace wrenlight {

std::int64_t PictureImageData::inflatedBytes(const std::vector<std::string_view>& pieces, std::int64_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  std::vector<unsigned char> sink(64 * 1024);
  std::int64_t total = 0;
  bool ended = false;
  for (const std::string_view piece : pieces) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    do {
      stream.next_out = sink.data();
      stream.avail_out = static_cast<uInt>(sink.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      total += static_cast<std::int64_t>(sink.size() - stream.avail_out);
      // Z_BUF_ERROR with nothing left in: this piece is used up, on to the next.
      if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
      ended = status != Z_OK || total > limit;
    } while (!ended && (stream.avail_in > 0 || stream.avail_out == 0));
    if (ended) break;
  }
  inflateEnd(&stream);
  return total;
}

std::int64_t PictureImageData::gifPixels(std::string_view data, std::int64_t limit) {
  // As Qt's reader: codes of at most 12 bits, a table of 4096 strings; a
  // code not yet in the table repeats the last string and its first pixel.
  constexpr int kMaxBits = 12;
  if (data.empty()) return 0;
  const int minimum = static_cast<unsigned char>(data[0]);
  if (minimum > kMaxBits) return 0;  // refused by the reader before any pixel
  const int clear = 1 << minimum;
  const int end = clear + 1;
  int codeSize = minimum + 1;
  int nextCode = clear + 2;
  int sizeLimit = 2 * clear;
  // The length of each string in the table; single pixels below the clear
  // code. A code the table cannot hold (a 12-bit minimum has 13-bit codes)
  // counts as one pixel: the reader stops at such a code's second use.
  std::array<std::int64_t, 1 << kMaxBits> lengths{};
  for (int code = 0; code < std::min(clear, 1 << kMaxBits); ++code) lengths[std::size_t(code)] = 1;
  const auto lengthOf = [&lengths](int code) {
    return code < (1 << kMaxBits) ? std::max<std::int64_t>(lengths[std::size_t(code)], 1) : 1;
  };
  bool first = true;
  int previous = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::int64_t pixels = 0;
  std::size_t pos = 1;
  while (pos < data.size()) {
    const std::size_t blockSize = static_cast<unsigned char>(data[pos++]);
    if (blockSize == 0) break;
    for (std::size_t i = 0; i < blockSize && pos < data.size(); ++i, ++pos) {
      bits |= std::uint32_t(static_cast<unsigned char>(data[pos])) << bitCount;
      bitCount += 8;
      while (bitCount >= codeSize) {
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
          if (!first) {
            codeSize = minimum + 1;
            sizeLimit = 2 * clear;
            nextCode = clear + 2;
          }
          first = true;
        } else if (code == end) {
          return pixels;
        } else if (first) {
          pixels += 1;
          previous = code;
          first = false;
        } else {
          const std::int64_t previousLength = lengthOf(previous);
          pixels += code >= nextCode ? previousLength + 1 : lengthOf(code);
          if (nextCode < (1 << kMaxBits)) {
            lengths[std::size_t(nextCode)] = previousLength + 1;
            if (++nextCode >= sizeLimit && sizeLimit < (1 << kMaxBits)) {
              sizeLimit *= 2;
              ++codeSize;
            }
          }
          previous = code;
        }
        if (pixels > limit) return pixels;
      }
    }
  }
  return pixels;
}

}  // namespace wrenlight
