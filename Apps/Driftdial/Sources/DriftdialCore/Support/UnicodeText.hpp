#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace driftdial::unicode_text {

// Small UTF-8 helpers for the catalogue's texts, so the core needs no locale
// library. Case mapping covers ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and Armenian (every script of the channel names and more);
// characters outside those ranges and invalid bytes pass through unchanged.

std::string lowercased(std::string_view text);

// Trims Unicode white space and line breaks at both ends.
std::string_view trimmed(std::string_view text);

// One line of text from a reply: every run of Unicode white space and line
// breaks inside becomes one space, and the ends are trimmed.
std::string singleSpaced(std::string_view text);

// Trims only the tab and the Unicode space separators (category Zs) at both
// ends; line breaks stay, so a title may keep a trailing one.
std::string_view trimmedSpaces(std::string_view text);

// The text cut at every Unicode line break (LF, VT, FF, CR, NEL, LS, PS); the
// breaks themselves are dropped, so CR LF leaves an empty line between them.
std::vector<std::string_view> lines(std::string_view text);

// The longest prefix of at most maxBytes bytes that does not end inside a
// UTF-8 sequence (a sequence cut by the limit is dropped whole).
std::string_view prefix(std::string_view text, std::size_t maxBytes);

}  // namespace driftdial::unicode_text
