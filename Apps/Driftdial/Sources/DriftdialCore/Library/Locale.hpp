#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace driftdial {

// The two parts of the user's locale that home-country detection reads: an
// ISO 639 language code (lower case) and an ISO 3166 region code (upper case,
// or three digits), each optional. Built from a POSIX locale name such as
// "sv_SE.UTF-8", "de_AT", "en" or "C"; the region is only ever what the name
// says, never guessed from the language. A plain value.
struct Locale {
  std::optional<std::string> languageCode;
  std::optional<std::string> regionCode;

  // "C", "POSIX", an empty or malformed name give a locale without either part.
  static Locale fromPosixName(std::string_view name);

  // The locale that governs messages: the first non-empty of LC_ALL,
  // LC_MESSAGES and LANG, read through `lookup` (nullopt = unset).
  static Locale fromEnvironment(const std::function<std::optional<std::string>(const char* variable)>& lookup);

  // fromEnvironment over the process environment.
  static Locale current();

  bool operator==(const Locale&) const = default;
};

}  // namespace driftdial
