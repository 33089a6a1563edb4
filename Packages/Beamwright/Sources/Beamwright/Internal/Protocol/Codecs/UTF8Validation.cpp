/*
 * Checks UTF-8 one sequence at a time. An ASCII byte advances one byte; any other lead byte fixes
 * the sequence length and the lowest code point that length may encode. The decoded value is then
 * checked for overlong form, surrogates and range.
 */
#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"

#include <cstddef>
#include <cstdint>

namespace beamwright {

bool isValidUTF8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t low;  // smallest code point this length may encode
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      length = 2, low = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, low = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, cp = c & 0x07;
    } else {
      // Continuation bytes out of place, and bytes 0xF8 and above, end the check here.
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // For example, C0 80 decodes to 0, which is below 0x80, so it is refused as overlong.
    if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace beamwright
