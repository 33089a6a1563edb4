#pragma once
// CastV2FrameCodec: the outgoing half of Cast V2 framing. A frame is a 4-byte
// big-endian body length followed by the body (one serialized CastMessage);
// nothing else, no padding. Pure functions; they throw CastError.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace beamwright::CastV2FrameCodec {

inline constexpr std::size_t headerSize = 4;

// The length prefix for a body of `bodyLength` bytes. Bodies of 2^32 bytes or
// more throw CastError::invalidArgument("Cast frame too large to encode").
std::array<std::uint8_t, headerSize> encodeLength(std::uint64_t bodyLength);

// Prefix and body in one buffer reserved at its final size.
std::vector<std::uint8_t> encodeFrameBody(std::span<const std::uint8_t> body);

}  // namespace beamwright::CastV2FrameCodec
