#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace platform {

// The header that opens every FLAC frame: how many samples the frame holds,
// told by the frame itself (a code for the common sizes, or the size written
// out at the header's end). The stream's STREAMINFO only bounds that, and a
// server's header may bound it wrongly; a frame's own header, checked by its
// CRC-8, does not. Pure: no I/O, any thread.
struct FlacFrameHeader {
  std::uint32_t blockSize = 0;    // samples per channel, 1 to 65536
  std::uint32_t headerBytes = 0;  // CRC-8 included
  bool variableBlocks = false;    // numbered by sample (0xfff9), not by frame (0xfff8)

  struct NeedMoreBytes {};
  struct Invalid {};
  using Result = std::variant<FlacFrameHeader, NeedMoreBytes, Invalid>;

  // Reads the header at the start of `bytes`. NeedMoreBytes only while what is
  // there could still become a header; Invalid when it cannot (a reserved
  // value, a malformed frame number, a CRC-8 that does not match).
  static Result parse(std::string_view bytes);
  // Sync, four fixed bytes' codes, a 7-byte number, 2 + 2 bytes of sizes, CRC-8.
  static constexpr std::size_t kMaxHeaderBytes = 16;
};

}  // namespace platform
