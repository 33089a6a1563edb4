#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The codec of an Ogg logical stream, told by its first packet (the one on
// its beginning-of-stream page): what the granule positions of its pages
// count, how far one packet of sound can move them, and which of its packets
// are headers rather than sound. Vorbis (identification header), Opus
// (OpusHead: always counted at 48 kHz) and FLAC in Ogg (its STREAMINFO); any
// other codec is not known.
struct OggCodec {
  enum class Kind { Vorbis, Opus, Flac };
  Kind kind = Kind::Vorbis;
  std::uint32_t granuleRate = 0;  // granule positions per second
  // The most granule positions one packet of sound adds: Vorbis half its long
  // block, Opus 120 ms. FLAC's packets (one frame each) tell their own block
  // size; this is only the guess for one whose header cannot be read: the
  // largest block its STREAMINFO allows (the format's largest where it does
  // not say), which a server may state wrongly either way.
  std::uint32_t longestPacket = 0;

  static std::optional<OggCodec> identify(std::string_view firstPacket);
  // Whether a packet starting with `packet` (its first bytes at least) is one
  // of the headers that come before the sound.
  bool isHeader(std::string_view packet) const;
};

}  // namespace platform
