#include "Platform/MediaPlayer/FlacFrameHeader.hpp"

#include <array>
#include <bit>

namespace platform {

namespace {

std::uint8_t byteAt(std::string_view bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

// The header's CRC-8: polynomial x^8 + x^2 + x + 1 (0x07), starting at 0.
constexpr std::array<std::uint8_t, 256> kCrc8Table = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80u) != 0 ? ((r << 1) ^ 0x07u) & 0xffu : (r << 1) & 0xffu;
    table[i] = static_cast<std::uint8_t>(r);
  }
  return table;
}();

std::uint8_t crc8(std::string_view bytes) {
  std::uint8_t crc = 0;
  for (const char c : bytes) crc = kCrc8Table[crc ^ static_cast<std::uint8_t>(c)];
  return crc;
}

constexpr unsigned kReservedBitDepth = 3;
constexpr unsigned kFirstReservedChannels = 11;
constexpr unsigned kInvalidRate = 15;

}  // namespace

FlacFrameHeader::Result FlacFrameHeader::parse(std::string_view bytes) {
  // Sync code: fourteen ones, a zero, then the blocking strategy bit.
  if (bytes.empty()) return NeedMoreBytes{};
  if (byteAt(bytes, 0) != 0xff) return Invalid{};
  if (bytes.size() < 2) return NeedMoreBytes{};
  if ((byteAt(bytes, 1) & 0xfeu) != 0xf8) return Invalid{};
  if (bytes.size() < 4) return NeedMoreBytes{};
  const unsigned sizeCode = byteAt(bytes, 2) >> 4;
  const unsigned rateCode = byteAt(bytes, 2) & 0x0fu;
  const unsigned channels = byteAt(bytes, 3) >> 4;
  const unsigned depth = (byteAt(bytes, 3) >> 1) & 0x07u;
  if (sizeCode == 0 || rateCode == kInvalidRate || channels >= kFirstReservedChannels || depth == kReservedBitDepth ||
      (byteAt(bytes, 3) & 0x01u) != 0)
    return Invalid{};

  // The frame (or sample) number, coded as UTF-8 is: a lead byte whose
  // leading ones tell how many bytes the number takes (up to seven), each
  // after the first a continuation byte (10xxxxxx).
  if (bytes.size() < 5) return NeedMoreBytes{};
  const std::uint8_t lead = byteAt(bytes, 4);
  const int ones = std::countl_one(lead);
  if (ones == 1 || ones == 8) return Invalid{};
  const std::size_t more = ones == 0 ? 0 : static_cast<std::size_t>(ones - 1);
  const bool variable = (byteAt(bytes, 1) & 0x01u) != 0;
  if (!variable && more > 5) return Invalid{};  // a frame number has at most 31 bits
  std::size_t at = 5;
  for (std::size_t i = 0; i < more; ++i, ++at) {
    if (at >= bytes.size()) return NeedMoreBytes{};
    if ((byteAt(bytes, at) & 0xc0u) != 0x80) return Invalid{};
  }

  // A block size or sample rate outside the codes' list is written out here.
  const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
  const std::size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
  const std::size_t total = at + sizeBytes + rateBytes + 1;
  if (bytes.size() < total) return NeedMoreBytes{};
  if (crc8(bytes.substr(0, total - 1)) != byteAt(bytes, total - 1)) return Invalid{};

  std::uint32_t blockSize = 0;
  if (sizeCode == 1)
    blockSize = 192;
  else if (sizeCode <= 5)
    blockSize = 576u << (sizeCode - 2);
  else if (sizeCode == 6)
    blockSize = byteAt(bytes, at) + 1u;
  else if (sizeCode == 7)
    blockSize = ((static_cast<std::uint32_t>(byteAt(bytes, at)) << 8) | byteAt(bytes, at + 1)) + 1u;
  else
    blockSize = 1u << sizeCode;  // 256 << (code - 8)
  return FlacFrameHeader{blockSize, static_cast<std::uint32_t>(total), variable};
}

}  // namespace platform
