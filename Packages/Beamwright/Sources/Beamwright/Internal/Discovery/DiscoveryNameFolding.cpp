#include <cstdint>
#include <string>
#include <string_view>

#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#include "Beamwright/Internal/Support/UTF8Encoding.hpp"

// Case and diacritic folding for device names, without a locale: the Latin letters of
// Latin-1 and Latin Extended-A lose their marks, combining marks are dropped, and ASCII,
// Greek and Cyrillic capitals become small letters. Other characters stay as they are.
namespace beamwright::discovery_names {

namespace {

// Base letters of U+00C0..U+00FF and U+0100..U+017F; '*' keeps the character.
constexpr std::string_view kLatin1 = "aaaaaaaceeeeiiiidnooooo*ouuuuy**aaaaaaaceeeeiiiidnooooo*ouuuuy*y";
constexpr std::string_view kLatinExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkkllllllllllnnnnnnnnnoooooo**rrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatin1.size() == 64 && kLatinExtendedA.size() == 128);

}  // namespace

std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    std::size_t length = decodeUTF8(name, i, c);
    if (length == 0) {
      out += name[i++];
      continue;
    }
    i += length;
    if (c >= 0x300 && c <= 0x36F) continue;  // combining diacritical marks
    if (c >= 'A' && c <= 'Z')
      c += 0x20;
    else if (c >= 0xC0 && c <= 0xFF && kLatin1[c - 0xC0] != '*')
      c = static_cast<char32_t>(kLatin1[c - 0xC0]);
    else if (c == 0xDF) {
      out += "ss";
      continue;
    } else if (c >= 0x100 && c <= 0x17F && kLatinExtendedA[c - 0x100] != '*')
      c = static_cast<char32_t>(kLatinExtendedA[c - 0x100]);
    else if (c >= 0x391 && c <= 0x3A9)
      c += 0x20;
    else if (c >= 0x410 && c <= 0x42F)
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
      c += 0x50;
    appendUTF8(out, c);
  }
  return out;
}

}  // namespace beamwright::discovery_names
