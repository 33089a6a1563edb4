#pragma once
// Text helpers of the lounge web session: reading reply bytes as UTF-8, finding the
// session identifiers in a bind reply, and telling a blank argument. Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace beamwright {

// `bytes` as UTF-8, every invalid or cut-off sequence replaced by U+FFFD.
std::string lossyUTF8(std::string_view bytes);

// The shortest text between the first `prefix` and the next `suffix` that stays on one
// line (a match of prefix "(.*?)" suffix where "." crosses no line end); nullopt when
// no occurrence of `prefix` is followed that way.
std::optional<std::string> firstCapture(std::string_view text, std::string_view prefix, std::string_view suffix);

// True when `text` holds only white space and line breaks (Unicode's, not only ASCII's).
bool isBlankText(std::string_view text);

}  // namespace beamwright
