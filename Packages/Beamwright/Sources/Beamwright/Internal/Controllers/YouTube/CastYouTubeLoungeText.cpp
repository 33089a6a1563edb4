/*
 * Reads bytes as UTF-8 one code point at a time through decodeOne, which all three functions
 * share. lossyUTF8 re-encodes each decoded point, firstCapture uses it to look for line ends
 * inside a candidate capture, and isBlankText tests each point against a white-space set.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeLoungeText.hpp"

#include <cstdint>

#include "Beamwright/Internal/Support/UTF8Encoding.hpp"

namespace beamwright {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `at`; advances `at`. Invalid sequences yield U+FFFD and
// consume one byte, the way a lossy decoder resynchronises.
char32_t decodeOne(std::string_view bytes, std::size_t& at) {
  // Example: C3 A9 gives U+00E9 over two bytes; overlong C0 80 fails the minimum test and so gives
  // two U+FFFD, one per byte, because the lone 80 left over is no lead byte.
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return replacement;
  }
  // A sequence cut off by the end of input gives one replacement per remaining byte, since each
  // later byte is retried as a lead.
  if (at + length > bytes.size()) {
    ++at;
    return replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return replacement;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return replacement;
  }
  at += length;
  return value;
}

// LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool isLineEnd(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhiteSpace(char32_t c) {
  return c == ' ' || c == '\t' || isLineEnd(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string lossyUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    appendUTF8(out, decodeOne(bytes, at));
  }
  return out;
}

std::optional<std::string> firstCapture(std::string_view text, std::string_view prefix, std::string_view suffix) {
  // Example: in "a=x\nb=y;" with prefix "=" and suffix ";", the first start captures "x\nb=y",
  // which crosses a line, so the search goes on from the second "=" and returns "y".
  for (auto start = text.find(prefix); start != std::string_view::npos; start = text.find(prefix, start + 1)) {
    const auto captureStart = start + prefix.size();
    const auto end = text.find(suffix, captureStart);
    if (end == std::string_view::npos) {
      return std::nullopt;  // no later start can find the suffix either
    }
    // The capture may not cross a line end; a later start on another line may still match.
    bool crossesLine = false;
    std::size_t at = captureStart;
    while (at < end) {
      if (isLineEnd(decodeOne(text, at))) {
        crossesLine = true;
        break;
      }
    }
    if (!crossesLine) {
      // The captured bytes are returned as found, not passed through lossyUTF8.
      return std::string(text.substr(captureStart, end - captureStart));
    }
  }
  return std::nullopt;
}

bool isBlankText(std::string_view text) {
  // Empty text counts as blank.
  std::size_t at = 0;
  while (at < text.size()) {
    if (!isWhiteSpace(decodeOne(text, at))) return false;
  }
  return true;
}

}  // namespace beamwright
