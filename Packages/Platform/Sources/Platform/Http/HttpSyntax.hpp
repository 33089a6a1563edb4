#pragma once

#include <algorithm>
#include <string_view>

namespace platform {

// One character of a token: a visible ASCII character other than the delimiters
// "(),/:;<=>?@[\]{} and double quote.
inline bool isHttpTokenChar(char c) {
  const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alphanumeric || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A token as HTTP names methods and field names: one or more token characters.
// No space, control character, CR or LF can hide in one.
inline bool isHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isHttpTokenChar);
}

// `text` without the spaces and tabs HTTP allows around a field value or a list item.
inline std::string_view trimmedOptionalWhitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t";
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// Field names and codings compare without regard to ASCII case.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// What one line of a head's fields (or of the trailer after a chunked body) is,
// without its line ending. A CR or NUL inside a line would reach the caller in a
// value: such a line is invalid. A name is a token right up to the colon:
// "Content-Length : 3" is not Content-Length to every reader, so it is refused
// rather than guessed at. A line without a colon is no field and is skipped, as
// browsers do; one that starts with a space or tab continues the field before it
// (obsolete folding).
enum class HttpFieldLine { Field, Continuation, NotAField, Invalid };

inline HttpFieldLine classifyHttpFieldLine(std::string_view line) {
  if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return HttpFieldLine::Invalid;
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) return HttpFieldLine::Continuation;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return HttpFieldLine::NotAField;
  return isHttpToken(line.substr(0, colon)) ? HttpFieldLine::Field : HttpFieldLine::Invalid;
}

}  // namespace platform
