#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace platform {

// The header of one compressed audio frame as a radio stream carries it:
// MPEG-1/2/2.5 audio (layers I–III, MP3 among them) or AAC in ADTS. Enough to
// step from frame to frame and to know how much sound each one holds.
struct AudioFrameHeader {
  std::uint32_t frameBytes = 0;  // header included
  std::uint32_t samples = 0;     // per channel
  std::uint32_t sampleRate = 0;  // Hz
  // What every frame of one stream shares (format, version, layer or profile,
  // sample rate, mono or not): a header that differs from its predecessor's is
  // no frame of the same stream. Stereo and joint stereo may alternate.
  std::uint32_t streamKey = 0;

  double seconds() const { return static_cast<double>(samples) / static_cast<double>(sampleRate); }

  struct NeedMoreBytes {};
  struct Invalid {};
  using Result = std::variant<AudioFrameHeader, NeedMoreBytes, Invalid>;

  // Reads the header at the start of `bytes`. Invalid when they do not start
  // with a frame (the caller steps one byte on and looks again).
  static Result parse(std::string_view bytes);
  // Longest header parse() may need.
  static constexpr std::size_t kMaxHeaderBytes = 7;
};

}  // namespace platform
