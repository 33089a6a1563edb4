#include "Platform/MediaPlayer/AudioFrameHeader.hpp"

#include <array>

namespace platform {

namespace {

using Result = AudioFrameHeader::Result;

constexpr std::uint8_t byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

// kbit/s by [MPEG-1?][layer 1..3][index]; 0 is "free format", which has no
// length in its header and is not followed.
constexpr std::array<std::array<std::array<std::uint16_t, 16>, 3>, 2> kBitRates{{
    {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}},
    {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}},
}};
constexpr std::array<std::uint32_t, 3> kMpeg1SampleRates{44100, 48000, 32000};
constexpr std::array<std::uint32_t, 13> kAdtsSampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                         22050, 16000, 12000, 11025, 8000,  7350};

Result parseMpegAudio(std::string_view bytes) {
  if (bytes.size() < 4) return AudioFrameHeader::NeedMoreBytes{};
  const std::uint8_t b1 = byteAt(bytes, 1);
  const std::uint8_t b2 = byteAt(bytes, 2);
  const int version = (b1 >> 3) & 0x3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const int layerBits = (b1 >> 1) & 0x3;
  const int bitRateIndex = (b2 >> 4) & 0xf;
  const int sampleRateIndex = (b2 >> 2) & 0x3;
  if (version == 1 || layerBits == 0 || sampleRateIndex == 3) return AudioFrameHeader::Invalid{};
  const int layer = 4 - layerBits;
  const bool mpeg1 = version == 3;
  const std::uint32_t kbits =
      kBitRates[mpeg1 ? 1 : 0][static_cast<std::size_t>(layer - 1)][static_cast<std::size_t>(bitRateIndex)];
  if (kbits == 0) return AudioFrameHeader::Invalid{};
  std::uint32_t sampleRate = kMpeg1SampleRates[static_cast<std::size_t>(sampleRateIndex)];
  if (version == 2) sampleRate /= 2;
  if (version == 0) sampleRate /= 4;
  const std::uint32_t padding = (b2 >> 1) & 0x1;
  const std::uint32_t bitRate = kbits * 1000;
  const bool mono = ((byteAt(bytes, 3) >> 6) & 0x3) == 0x3;
  AudioFrameHeader header;
  header.sampleRate = sampleRate;
  header.streamKey = (static_cast<std::uint32_t>(version) << 8) | (static_cast<std::uint32_t>(layer) << 4) |
                     (static_cast<std::uint32_t>(sampleRateIndex) << 1) | (mono ? 1u : 0u);
  if (layer == 1) {
    header.samples = 384;
    header.frameBytes = (12 * bitRate / sampleRate + padding) * 4;
  } else {
    header.samples = layer == 3 && !mpeg1 ? 576 : 1152;
    header.frameBytes = header.samples / 8 * bitRate / sampleRate + padding;
  }
  return header;
}

Result parseAdts(std::string_view bytes) {
  if (bytes.size() < 7) return AudioFrameHeader::NeedMoreBytes{};
  const std::uint8_t b2 = byteAt(bytes, 2);
  const std::size_t sampleRateIndex = (b2 >> 2) & 0xf;
  if (sampleRateIndex >= kAdtsSampleRates.size()) return AudioFrameHeader::Invalid{};
  const std::uint32_t length = ((byteAt(bytes, 3) & 0x3u) << 11) | (std::uint32_t{byteAt(bytes, 4)} << 3) |
                               (std::uint32_t{byteAt(bytes, 5)} >> 5);
  const bool crc = (byteAt(bytes, 1) & 0x1) == 0;
  if (length < (crc ? 9u : 7u)) return AudioFrameHeader::Invalid{};
  const std::uint32_t channels = ((b2 & 0x1u) << 2) | (byteAt(bytes, 3) >> 6);
  AudioFrameHeader header;
  header.streamKey = 0x10000u | ((byteAt(bytes, 1) & 0x8u) << 9) | ((b2 & 0xc0u) << 2) |
                     (static_cast<std::uint32_t>(sampleRateIndex) << 3) | channels;
  header.frameBytes = length;
  header.sampleRate = kAdtsSampleRates[sampleRateIndex];
  header.samples = 1024 * ((byteAt(bytes, 6) & 0x3u) + 1);
  return header;
}

}  // namespace

AudioFrameHeader::Result AudioFrameHeader::parse(std::string_view bytes) {
  if (bytes.size() < 2) return NeedMoreBytes{};
  if (byteAt(bytes, 0) != 0xff || (byteAt(bytes, 1) & 0xe0) != 0xe0) return Invalid{};
  // Layer bits 00 under a 12-bit sync are ADTS; anything else is MPEG audio.
  if ((byteAt(bytes, 1) & 0xf6) == 0xf0) return parseAdts(bytes);
  return parseMpegAudio(bytes);
}

}  // namespace platform
