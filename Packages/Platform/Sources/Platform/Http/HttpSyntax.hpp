#pragma once

#include <string_view>

namespace platform {

// A token as HTTP names methods and field names: one or more visible ASCII
// characters other than the delimiters "(),/:;<=>?@[\]{} and double quote.
// No space, control character, CR or LF can hide in one.
inline bool isHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace platform
