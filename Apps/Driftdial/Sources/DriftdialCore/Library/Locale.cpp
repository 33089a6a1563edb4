/*
 * Derives language and region codes from POSIX locale names. fromPosixName parses one name,
 * fromEnvironment chooses which variable to parse through an injected lookup, and current supplies
 * getenv as that lookup, so tests can feed any environment.
 */
#include "DriftdialCore/Library/Locale.hpp"

#include <algorithm>
#include <cstdlib>

namespace driftdial {

namespace {

// Casts to unsigned char before calling the predicate, so bytes above 0x7F arrive as non-negative
// values.
bool allOf(std::string_view text, int (*predicate)(int)) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return predicate(static_cast<unsigned char>(c)) != 0; });
}

// ASCII-only tests that do not depend on the C locale, so letters outside A-Z and a-z never
// qualify.
int isAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int isAsciiDigit(int c) { return c >= '0' && c <= '9'; }

std::string asciiCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

}  // namespace

// The name is first cut at whichever of '.' or '@' comes first; min of two npos-or-index values
// does this, and npos on both keeps the whole name, e.g. "sv_SE.UTF-8@euro" becomes "sv_SE".
Locale Locale::fromPosixName(std::string_view name) {
  // language[_territory][.codeset][@modifier]; BCP 47's "-" is taken as well.
  name = name.substr(0, std::min(name.find('.'), name.find('@')));
  const auto separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  Locale locale;
  // The language must be 2 or 3 ASCII letters; "C", "POSIX" and "" fail here and give a locale
  // with neither part.
  if (language.size() < 2 || language.size() > 3 || !allOf(language, isAsciiAlpha)) return locale;
  locale.languageCode = asciiCase(language, false);
  if (separator == std::string_view::npos) return locale;
  const std::string_view region = name.substr(separator + 1);
  // The region is kept only as two letters or three digits, e.g. "es-419" gives "419"; "en_GBR"
  // keeps "en" and drops the region.
  if ((region.size() == 2 && allOf(region, isAsciiAlpha)) || (region.size() == 3 && allOf(region, isAsciiDigit))) {
    locale.regionCode = asciiCase(region, true);
  }
  return locale;
}

Locale Locale::fromEnvironment(const std::function<std::optional<std::string>(const char* variable)>& lookup) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = lookup(variable);
    // An empty variable is skipped like an unset one, but a set variable that fails to parse still
    // ends the search, giving an empty locale.
    if (value && !value->empty()) return fromPosixName(*value);
  }
  return {};
}

Locale Locale::current() {
  return fromEnvironment([](const char* variable) -> std::optional<std::string> {
    const char* value = std::getenv(variable);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace driftdial
