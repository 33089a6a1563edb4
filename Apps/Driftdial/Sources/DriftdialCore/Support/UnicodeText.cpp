/*
 * Walks UTF-8 text one code point at a time through a strict decoder, and every helper treats a
 * byte that does not start a valid sequence as a single opaque byte that is kept, never an error.
 * Lowercasing decodes, maps each code point through a table of script ranges and re-encodes it.
 * Both trimming functions share one two-ended scan that takes the set of characters to drop.
 * singleSpaced, lines and prefix cut the input only at sequence boundaries, and no state is kept
 * between calls.
 */
#include "DriftdialCore/Support/UnicodeText.hpp"

#include <cstdint>
#include <optional>

namespace driftdial::unicode_text {

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// Strict decoder: overlong forms, surrogates and truncated sequences fail.
std::optional<Decoded> decode(std::string_view text, std::size_t at) {
  // Callers pass only at < text.size(); the continuation bytes are read only after the length
  // check below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // The lead byte fixes the length and the smallest code point that length may encode: for C3 A9
  // the lead gives length 2 and cp 0x03, the continuation adds 0x29, and the result 0xE9 clears
  // the 0x80 minimum, while C0 80 decodes to 0 and fails it.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// The inverse of decode, for any scalar value up to U+10FFFF; lower returns only such values for
// what decode accepts.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// In these blocks an upper-case letter sits on the even (or odd) code point
// and its lower-case partner right after it.
bool isEven(char32_t cp) { return cp % 2 == 0; }

// One-to-one lower-casing, so a result may encode shorter than its input: U+0130 takes two bytes
// and 'i' takes one, which makes lowercased's output shorter.
char32_t lower(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 0x20;  // Latin-1, except ×
  if (cp >= 0x100 && cp <= 0x17F) {                    // Latin Extended-A
    if (cp == 0x130) return U'i';                      // İ: dotted capital I
    if (cp == 0x178) return 0xFF;                      // Ÿ
    // In these two runs the capital sits on the odd code point, so U+0139 becomes U+013A and an
    // even one is already lower case.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return isEven(cp) ? cp : cp + 1;
    if (cp == 0x138 || cp == 0x149 || cp == 0x17F) return cp;
    return isEven(cp) ? cp + 1 : cp;
  }
  if (cp >= 0x370 && cp <= 0x3FF) {  // Greek
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 0x3F;
    if (cp >= 0x3D8 && cp <= 0x3EF) return isEven(cp) ? cp + 1 : cp;
    return cp;
  }
  if (cp >= 0x400 && cp <= 0x52F) {  // Cyrillic and its supplement
    if (cp <= 0x40F) return cp + 0x50;
    if (cp <= 0x42F) return cp + 0x20;
    if (cp <= 0x45F) return cp;
    if (cp == 0x4C0) return 0x4CF;
    if (cp >= 0x4C1 && cp <= 0x4CE) return isEven(cp) ? cp : cp + 1;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || cp >= 0x4D0) {
      return isEven(cp) ? cp + 1 : cp;
    }
    return cp;
  }
  if (cp >= 0x531 && cp <= 0x556) return cp + 0x30;  // Armenian
  return cp;
}

bool isWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // An invalid byte is copied unchanged, and decoding resumes at the very next byte.
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = decode(text, at);
    if (!decoded) {
      out += text[at++];
      continue;
    }
    append(out, lower(decoded->codePoint));
    at += decoded->length;
  }
  return out;
}

namespace {

// Each end stops at the first character that is not trimmed or does not decode, so an invalid byte
// at either end stays. The result is a view into text.
template <typename IsTrimmed>
std::string_view trimmedWhere(std::string_view text, IsTrimmed isTrimmed) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode(text, begin);
    if (!decoded || !isTrimmed(decoded->codePoint)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto decoded = decode(text, start);
    // Stepping back can land on a lead whose sequence does not end exactly at end, as with a stray
    // continuation byte; the tail is then kept as it is.
    if (!decoded || start + decoded->length != end || !isTrimmed(decoded->codePoint)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isSpaceSeparatorOrTab(char32_t cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedWhere(text, isWhiteSpace); }

std::string_view trimmedSpaces(std::string_view text) { return trimmedWhere(text, isSpaceSeparatorOrTab); }

// Trimming first leaves every inner run between two kept characters, so "a \t\n b" becomes "a b"
// with no space at either end.
std::string singleSpaced(std::string_view text) {
  const std::string_view inner = trimmed(text);
  std::string out;
  out.reserve(inner.size());
  bool inRun = false;
  for (std::size_t at = 0; at < inner.size();) {
    const auto decoded = decode(inner, at);
    const std::size_t length = decoded ? decoded->length : 1;  // a stray byte is text
    if (decoded && isWhiteSpace(decoded->codePoint)) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out.append(inner, at, length);
      inRun = false;
    }
    at += length;
  }
  return out;
}

// The result always holds at least one line: empty text gives one empty view, a trailing break
// gives a trailing empty line, and "a\r\nb" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  auto isLineBreak = [](char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
  };
  std::vector<std::string_view> result;
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = decode(text, at);
    const std::size_t length = decoded ? decoded->length : 1;  // a stray byte is text, never a break
    if (decoded && isLineBreak(decoded->codePoint)) {
      result.push_back(text.substr(lineStart, at - lineStart));
      lineStart = at + length;
    }
    at += length;
  }
  result.push_back(text.substr(lineStart));
  return result;
}

// Here text[maxBytes] exists, so the scan starts at the first byte past the limit and walks back
// over at most three continuation bytes.
std::string_view prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the sequence the limit cuts.
  std::size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 3) --start;
  // A sequence that crosses the limit is dropped: for 61 C3 A9 and maxBytes 2, start moves to 1,
  // the sequence ends at 3, and "a" is returned. A byte that starts no valid sequence leaves the
  // cut at maxBytes.
  if (auto decoded = decode(text, start); decoded && start + decoded->length > end) end = start;
  return text.substr(0, end);
}

}  // namespace driftdial::unicode_text
