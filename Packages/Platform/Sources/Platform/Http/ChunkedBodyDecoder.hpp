#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Decodes a body sent with "Transfer-Encoding: chunked", a piece at a time as
// it arrives. Pure: bytes in, body bytes out. Chunk-size lines (extensions
// included) longer than kMaxLineBytes and trailers longer than kMaxTrailerBytes
// are invalid, so the framing around the data costs bounded memory too.
// Extensions and trailer fields are ignored, but held to the syntax the head's
// fields are: a NUL, a bare CR or a name that is no token makes the body invalid.
class ChunkedBodyDecoder {
 public:
  static constexpr std::size_t kMaxLineBytes = 4096;
  static constexpr std::size_t kMaxTrailerBytes = 64 * 1024;

  enum class Outcome { NeedMoreBytes, Done, Invalid };

  // Consumes bytes from the front of `input` and appends the data they carry to
  // `body`; stops at the end of the body (Done: what is left in `input` is not
  // part of it) or when `input` is used up. Once Done or Invalid, it stays so.
  Outcome feed(std::string_view& input, std::string& body);

 private:
  enum class State { Size, Data, DataEnd, Trailer, Done, Invalid };
  Outcome fail();
  // Collects one line into line_; true once it is complete (without its line ending).
  bool takeLine(std::string_view& input);

  State state_ = State::Size;
  std::string line_;
  std::uint64_t remaining_ = 0;
  std::size_t trailerBytes_ = 0;
};

}  // namespace platform
