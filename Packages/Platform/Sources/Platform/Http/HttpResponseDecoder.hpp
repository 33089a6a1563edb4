#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Http/ChunkedBodyDecoder.hpp"
#include "Platform/Http/HttpResponseHead.hpp"

namespace platform {

// Decodes one HTTP/1.x response as its bytes arrive, in pieces of any size:
// the interim (1xx) heads before it, its head, and its body framed as RFC 9112
// frames it. Pure: bytes in, head and body bytes out; no I/O, no clock. The
// same bytes decode to the same head, body and end however they are split.
//
// Framing: no body for a HEAD request or a 204 or 304 answer; else chunked when
// Transfer-Encoding's last coding is "chunked" (empty list items ignored), up
// to the close when it names other codings; else Content-Length (every value
// the same digits); else up to the close. Invalid besides a head the parser
// refuses (interim heads count toward its size cap): Transfer-Encoding together
// with Content-Length (a framing two readers may disagree on),
// Transfer-Encoding in an HTTP/1.0 answer, a bad Content-Length, a broken
// chunked body (its extensions and trailer lines included).
class HttpResponseDecoder {
 public:
  enum class Outcome {
    NeedMoreBytes,  // all of the input was taken
    Head,           // the final head is complete (head()); what is left of the input is body
    Done,           // the body is complete; what is left of the input is not part of it
    Invalid,        // error() says why
    CutShort,       // only from finish(): the connection closed before the response ended
  };

  explicit HttpResponseDecoder(bool headRequest = false, std::size_t maxHeadBytes = HttpResponseHead::kMaxBytes);

  // Consumes bytes from the front of `input` and appends the body bytes they
  // carry to `body`. Stops once after the head (Head), at the end of the body
  // (Done) or when `input` is used up. Once Done or Invalid it stays so.
  Outcome feed(std::string_view& input, std::string& body);
  // The connection closed after the bytes fed: Done where the body ends with
  // it (or had ended), Invalid when it already was, else CutShort.
  Outcome finish();

  // Valid once feed() has answered Head.
  const HttpResponseHead& head() const { return head_; }
  // The body's declared length, when Content-Length frames it (0 without a body).
  std::optional<std::uint64_t> contentLength() const { return contentLength_; }
  bool isDone() const { return phase_ == Phase::Done; }
  const std::string& error() const { return error_; }

 private:
  enum class Phase { Head, Body, Done, Invalid };
  enum class Framing { None, Length, Chunked, UntilClose };

  Outcome fail(std::string reason);
  Outcome failTooLong();
  Outcome readHead(std::string_view& input);
  Outcome frameBody();
  Outcome readBody(std::string_view& input, std::string& body);

  bool headRequest_;
  std::size_t maxHeadBytes_;
  Phase phase_ = Phase::Head;
  std::string headBytes_;         // of the head still incomplete
  std::size_t earlierBytes_ = 0;  // of interim heads and stray line endings before it
  HttpResponseHead head_;
  Framing framing_ = Framing::None;
  std::optional<std::uint64_t> contentLength_;
  std::uint64_t received_ = 0;
  ChunkedBodyDecoder chunked_;
  std::string error_;
};

}  // namespace platform
