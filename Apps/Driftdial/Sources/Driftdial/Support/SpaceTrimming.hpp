#pragma once

#include <string>
#include <string_view>

namespace driftdial {

// Trims the tab and the Unicode space separators (category Zs) at both ends of
// UTF-8 text. Line breaks are not trimmed: a title may end in one on purpose.
std::string trimmedSpaces(std::string_view text);

}  // namespace driftdial
