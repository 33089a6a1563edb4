#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// The head of an HTTP/1.x response as it arrives on the wire: the status line
// and the header fields up to the blank line. A pure parser (bytes in, no I/O).
//
// A head longer than kMaxBytes is invalid, however it goes on: that is the cap
// that keeps a server sending header lines for ever from costing memory.
// 64 KiB is sixteen times the heads our services and radio servers send (a few
// hundred bytes to 4 KiB) and the size common servers refuse heads beyond.
// A head of more than kMaxFields fields is invalid too: real ones carry tens,
// and 64 KiB of one-letter fields would be thousands for the caller to index.
//
// Framing-critical syntax is strict: a field name must be a token up to its
// colon (no space before it), and a CR or NUL inside a line is invalid, never
// handed on in a value. Lines without a colon are skipped; obsolete folded
// lines are joined to the field before them with a space.
struct HttpResponseHead {
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr std::size_t kMaxFields = 256;

  int minorVersion = 1;  // HTTP/1.<minorVersion>
  int statusCode = 0;
  std::string reasonPhrase;
  std::vector<std::pair<std::string, std::string>> fields;  // in order, names as sent

  // Where the head ends: the offset just past its blank line ("\r\n\r\n" or a
  // bare "\n\n"), searching from `from` on (a caller that appends bytes passes
  // where it stopped last time). nullopt while it has not arrived.
  static std::optional<std::size_t> findEnd(std::string_view bytes, std::size_t from = 0);

  struct NeedMoreBytes {};
  struct Invalid {};
  // `length`: bytes of the head, blank line included; body bytes follow it.
  struct Parsed;
  using Result = std::variant<Parsed, NeedMoreBytes, Invalid>;

  // Reads the head at the start of `bytes`. Invalid when they do not begin
  // with an HTTP/1.x status line, when the status line or a field is malformed,
  // when there are more than kMaxFields fields, or when no blank line arrives
  // within maxBytes.
  static Result parse(std::string_view bytes, std::size_t maxBytes = kMaxBytes);

  // The first field of that name, compared case-insensitively.
  std::optional<std::string_view> field(std::string_view name) const;
};

struct HttpResponseHead::Parsed {
  HttpResponseHead head;
  std::size_t length = 0;
};

}  // namespace platform
