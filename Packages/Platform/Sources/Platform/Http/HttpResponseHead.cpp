/*
 * Parses the head of an HTTP/1.x response from the front of a byte buffer. findEnd locates the
 * blank line. parse skips stray leading line endings and rejects a wrong "HTTP/" prefix early. It
 * then splits the head into lines: the first goes to parseStatusLine, and each later one is a
 * field, a continuation joined to the field before it, or a skipped line. field() then looks
 * fields up by name.
 */
#include "Platform/Http/HttpResponseHead.hpp"

#include <algorithm>

#include "Platform/Http/HttpSyntax.hpp"

namespace platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.x SP 3DIGIT [SP reason]"
bool parseStatusLine(std::string_view line, HttpResponseHead& head) {
  // Fixed offsets: "HTTP/1.1 200" is exactly 12 characters, so the minor version is at 7, the code
  // at 9 to 11, and a reason follows a space at 12.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !isDigit(line[7]) || line[8] != ' ') return false;
  head.minorVersion = line[7] - '0';
  const std::string_view code = line.substr(9, 3);
  // A leading zero is refused, so accepted codes run from 100 to 999.
  if (!std::all_of(code.begin(), code.end(), isDigit) || code[0] == '0') return false;
  head.statusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  // "HTTP/1.1 2000" fails here, since a fourth digit sits where the space must be.
  if (line.size() > 12 && line[12] != ' ') return false;
  // On a 12-character line, 13 is past the end and substr would throw; min turns it into an empty
  // reason.
  head.reasonPhrase = std::string(trimmedOptionalWhitespace(line.substr(std::min<std::size_t>(line.size(), 13))));
  return true;
}

}  // namespace

std::optional<std::size_t> HttpResponseHead::findEnd(std::string_view bytes, std::size_t from) {
  // Both endings end in '\n' with a line ending just before it: look at each '\n'.
  for (std::size_t at = bytes.find('\n', from); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    if (at >= 1 && bytes[at - 1] == '\n') return at + 1;
    // For "A\r\n\r\n" the '\n' at 2 has 'A' two back, while the '\n' at 4 has "\n\r" before it, so
    // the end is 5.
    if (at >= 2 && bytes[at - 1] == '\r' && bytes[at - 2] == '\n') return at + 1;
  }
  return std::nullopt;
}

HttpResponseHead::Result HttpResponseHead::parse(std::string_view bytes, std::size_t maxBytes) {
  // Some servers send a stray line ending before the status line.
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
  const std::string_view prefix = bytes.substr(start, 5);
  // Only the bytes that have arrived are compared, so "HT" waits for more while "HTX" fails at
  // once.
  if (std::string_view("HTTP/").substr(0, prefix.size()) != prefix) return Invalid{};

  const auto end = findEnd(bytes.substr(0, std::min(bytes.size(), maxBytes)), start);
  if (!end) {
    if (bytes.size() >= maxBytes) return Invalid{};
    return NeedMoreBytes{};
  }

  Parsed parsed;
  parsed.length = *end;
  // length counts from offset 0, so a caller skipping parsed.length bytes also drops the stray
  // line endings.
  std::string_view rest = bytes.substr(start, *end - start);
  bool statusLine = true;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // rest ends just past a '\n', so every line here has one and newline is never npos.
    rest.remove_prefix(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A CR or NUL left inside a line would reach the caller in a value: refused, not passed on.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return Invalid{};
    if (statusLine) {
      if (!parseStatusLine(line, parsed.head)) return Invalid{};
      statusLine = false;
      continue;
    }
    if (line.empty()) break;
    switch (classifyHttpFieldLine(line)) {
      case HttpFieldLine::Invalid:
        return Invalid{};
      case HttpFieldLine::NotAField:
        continue;
      case HttpFieldLine::Continuation:
        // A continuation before any field has nothing to join and is dropped.
        if (!parsed.head.fields.empty()) {
          std::string& value = parsed.head.fields.back().second;
          const std::string_view more = trimmedOptionalWhitespace(line);
          if (!more.empty()) value.append(value.empty() ? "" : " ").append(more);
        }
        continue;
      case HttpFieldLine::Field:
        break;
    }
    // Checked before adding, so the field after kMaxFields makes the head invalid.
    if (parsed.head.fields.size() == kMaxFields) return Invalid{};
    const auto colon = line.find(':');
    parsed.head.fields.emplace_back(std::string(line.substr(0, colon)),
                                    std::string(trimmedOptionalWhitespace(line.substr(colon + 1))));
  }
  return parsed;
}

std::optional<std::string_view> HttpResponseHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    // The first match wins; a repeated field's later values are reachable only through fields.
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace platform
