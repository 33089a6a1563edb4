/*
 * Builds an outgoing frame: a 4-byte big-endian length prefix followed by the body, copied into a
 * single buffer.
 */
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <algorithm>
#include <cstring>

namespace beamwright::CastV2FrameCodec {

std::array<std::uint8_t, headerSize> encodeLength(std::uint64_t bodyLength) {
  // The prefix holds only 32 bits, so longer bodies are refused rather than having their length
  // truncated.
  if (bodyLength > 0xFFFF'FFFFULL) {
    throw CastError::invalidArgument("Cast frame too large to encode");
  }
  // Most significant byte first: a 300-byte body gives the prefix 00 00 01 2C.
  return {static_cast<std::uint8_t>(bodyLength >> 24), static_cast<std::uint8_t>(bodyLength >> 16),
          static_cast<std::uint8_t>(bodyLength >> 8), static_cast<std::uint8_t>(bodyLength)};
}

std::vector<std::uint8_t> encodeFrameBody(std::span<const std::uint8_t> body) {
  const auto header = encodeLength(body.size());
  // Sized once, filled with plain copies (GCC 12 misreads reserve + insert as an overflow).
  std::vector<std::uint8_t> frame(headerSize + body.size());
  std::copy(header.begin(), header.end(), frame.begin());
  // An empty body leaves just the 4-byte prefix, and memcpy is never called with its data pointer.
  if (!body.empty()) {
    std::memcpy(frame.data() + headerSize, body.data(), body.size());
  }
  return frame;
}

}  // namespace beamwright::CastV2FrameCodec
