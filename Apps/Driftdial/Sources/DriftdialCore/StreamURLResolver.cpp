/*
 * Resolves the rewindable stream URL but splits and trims the playlist by itself: decode walks the
 * UTF-8 one code point at a time, isLineBreak ends a line, and trimHorizontal strips the tab and
 * Unicode space separators from both ends. candidate then checks for the host suffix, rewrites
 * ".norewind.m3u8" and requires an absolute URL. The first line that passes wins.
 */
#include "DriftdialCore/StreamURLResolver.hpp"


#include <boost/url/parse.hpp>

namespace driftdial {

namespace {

// Code point at `at` (advancing `at`); 0xFFFD for a malformed sequence.
char32_t decode(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte alone sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4; a continuation byte, or 0xF8 and above, gives 0.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    // Moving on by one byte after a bad or truncated sequence keeps every caller's loop going
    // forward.
    ++at;
    return 0xFFFD;
  }
  // Masking the lead byte with 0x7F >> length keeps its payload bits: for "é" (0xC3 0xA9) that is
  // 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return cp;
}

// Line feed, carriage return and the other Unicode line and paragraph separators.
bool isLineBreak(char32_t cp) {
  return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Tab and the space separators.
bool isHorizontalSpace(char32_t cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trimHorizontal(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t next = start;
    if (!isHorizontalSpace(decode(line, next))) break;
    start = next;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < line.size();) {
    // end moves to the byte just past each non-space code point, so it finishes after the last
    // one; an all-space line leaves end == start and returns an empty view.
    if (!isHorizontalSpace(decode(line, at))) end = at;
  }
  return line.substr(start, end - start);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::optional<std::string> candidate(std::string_view rawLine) {
  const std::string_view line = trimHorizontal(rawLine);
  if (line.find(StreamURLResolver::kContentDeliveryHostSuffix) == std::string_view::npos) return std::nullopt;
  std::string rewound = replaceAll(std::string(line), ".norewind.m3u8", ".m3u8");
  if (!boost::urls::parse_absolute_uri(rewound)) return std::nullopt;
  return rewound;
}

}  // namespace

std::optional<std::string> StreamURLResolver::parseBBCDVRURL(std::string_view masterPlaylist) {
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at < masterPlaylist.size();) {
    const std::size_t before = at;
    // `before` marks where the break started, so the line excludes the break itself.
    if (!isLineBreak(decode(masterPlaylist, at))) continue;
    if (auto url = candidate(masterPlaylist.substr(lineStart, before - lineStart))) return url;
    // A CR LF pair ends one line at the CR and then an empty line at the LF; candidate rejects the
    // empty line because it lacks the host suffix.
    lineStart = at;
  }
  // The text after the last break, or the whole playlist when there is no break, is checked last;
  // an empty playlist gives an empty candidate and so nullopt.
  return candidate(masterPlaylist.substr(lineStart));
}

bool StreamURLResolver::shouldResolveBBCStream(std::string_view channelId) { return channelId.starts_with("gb_"); }

}  // namespace driftdial
