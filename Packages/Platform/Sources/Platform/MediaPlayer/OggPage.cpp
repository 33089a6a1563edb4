#include "Platform/MediaPlayer/OggPage.hpp"

#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr char kCapture[] = {'O', 'g', 'g', 'S'};
constexpr std::size_t kChecksumAt = 22;

// Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, no reflection, no final inversion.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
    table[i] = r;
  }
  return table;
}();

std::uint8_t byteAt(std::string_view bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | byteAt(bytes, at + i);
  return value;
}

// Over the whole page, its own checksum field counted as zeros.
std::uint32_t checksum(std::string_view page) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const std::uint8_t byte = i >= kChecksumAt && i < kChecksumAt + 4 ? 0 : byteAt(page, i);
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xffu];
  }
  return crc;
}

}  // namespace

OggPage::Result OggPage::parse(std::string_view bytes) {
  const std::size_t prefix = std::min(bytes.size(), sizeof kCapture);
  if (std::memcmp(bytes.data(), kCapture, prefix) != 0) return Invalid{};
  if (bytes.size() < kHeaderBytes) return NeedMoreBytes{};
  const std::uint8_t flags = byteAt(bytes, 5);
  if (byteAt(bytes, 4) != 0 || (flags & ~0x07u) != 0) return Invalid{};  // version 0, three flags
  const std::size_t segments = byteAt(bytes, 26);
  if (bytes.size() < kHeaderBytes + segments) return NeedMoreBytes{};
  std::size_t body = 0;
  std::size_t firstPacket = 0;
  std::uint32_t packetsEnding = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    const std::uint8_t lacing = byteAt(bytes, kHeaderBytes + i);
    body += lacing;
    if (packetsEnding == 0) firstPacket += lacing;
    if (lacing < 255) ++packetsEnding;
  }
  const std::size_t total = kHeaderBytes + segments + body;
  if (bytes.size() < total) return NeedMoreBytes{};
  if (checksum(bytes.substr(0, total)) != littleEndian32(bytes, kChecksumAt)) return Invalid{};

  OggPage page;
  page.pageBytes = static_cast<std::uint32_t>(total);
  page.bodyOffset = static_cast<std::uint32_t>(kHeaderBytes + segments);
  page.continued = (flags & 0x01u) != 0;
  page.firstOfStream = (flags & 0x02u) != 0;
  page.lastOfStream = (flags & 0x04u) != 0;
  page.granule = static_cast<std::int64_t>(static_cast<std::uint64_t>(littleEndian32(bytes, 6)) |
                                           (static_cast<std::uint64_t>(littleEndian32(bytes, 10)) << 32));
  page.serial = littleEndian32(bytes, 14);
  page.sequence = littleEndian32(bytes, 18);
  page.firstPacketBytes = static_cast<std::uint32_t>(firstPacket);
  page.packetsEnding = packetsEnding;
  return page;
}

}  // namespace platform
