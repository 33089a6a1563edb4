#pragma once
// Strict UTF-8 check for text read from or written to the wire: rejects
// overlong forms, surrogates, code points above U+10FFFF and truncated
// sequences, as a conforming decoder must.

#include <string_view>

namespace beamwright {

bool isValidUTF8(std::string_view text) noexcept;

} // namespace beamwright
