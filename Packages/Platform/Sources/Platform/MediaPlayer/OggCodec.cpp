#include "Platform/MediaPlayer/OggCodec.hpp"

namespace platform {

namespace {

std::uint8_t byteAt(std::string_view bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

// The largest blocks each format allows.
constexpr std::uint32_t kVorbisLongestBlock = 8192;  // 2^13
constexpr std::uint32_t kOpusLongestPacket = 5760;   // 120 ms at 48 kHz
constexpr std::uint32_t kFlacLongestBlock = 65535;
constexpr std::uint32_t kFlacShortestBlock = 16;

}  // namespace

std::optional<OggCodec> OggCodec::identify(std::string_view packet) {
  // Vorbis: type 1, "vorbis", version 0, channels, the sample rate, three bit
  // rates, then the two block sizes as powers of two (the long one on top).
  if (packet.size() >= 16 && packet.substr(0, 7) == std::string_view("\x01vorbis", 7)) {
    const std::uint32_t rate = byteAt(packet, 12) | (byteAt(packet, 13) << 8) | (byteAt(packet, 14) << 16) |
                               (static_cast<std::uint32_t>(byteAt(packet, 15)) << 24);
    if (rate == 0) return std::nullopt;
    std::uint32_t longBlock = kVorbisLongestBlock;
    if (packet.size() >= 29) {
      const std::uint32_t exponent = byteAt(packet, 28) >> 4;
      if (exponent >= 6 && exponent <= 13) longBlock = 1u << exponent;
    }
    // A packet's sound runs from the middle of the block before to the middle of its own.
    return OggCodec{Kind::Vorbis, rate, longBlock / 2};
  }
  // Opus counts its granule positions at 48 kHz, whatever rate it was made from.
  if (packet.size() >= 19 && packet.substr(0, 8) == "OpusHead") return OggCodec{Kind::Opus, 48000, kOpusLongestPacket};
  // FLAC: 0x7f "FLAC", version, header count, "fLaC", then the STREAMINFO
  // block: its largest block size is the 16 bits 2 bytes into its data, the
  // sample rate the 20 bits 10 bytes in.
  if (packet.size() >= 30 &&
      packet.substr(0, 5) ==
          "\x7f"
          "FLAC" &&
      packet.substr(9, 4) == "fLaC") {
    const std::uint32_t rate = (byteAt(packet, 27) << 12) | (byteAt(packet, 28) << 4) | (byteAt(packet, 29) >> 4);
    if (rate == 0) return std::nullopt;
    const std::uint32_t largestBlock = (byteAt(packet, 19) << 8) | byteAt(packet, 20);
    return OggCodec{Kind::Flac, rate, largestBlock >= kFlacShortestBlock ? largestBlock : kFlacLongestBlock};
  }
  return std::nullopt;
}

bool OggCodec::isHeader(std::string_view packet) const {
  if (packet.empty()) return false;
  switch (kind) {
    case Kind::Vorbis:  // headers have odd packet types, sound packets even
      return (byteAt(packet, 0) & 0x01u) != 0;
    case Kind::Opus:
      return packet.starts_with("OpusHead") || packet.starts_with("OpusTags");
    case Kind::Flac:  // metadata blocks; a frame starts with its sync code 0xfff8 or 0xfff9
      return byteAt(packet, 0) != 0xff;
  }
  return false;
}

}  // namespace platform
