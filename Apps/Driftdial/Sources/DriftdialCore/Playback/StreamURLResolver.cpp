/*
 * Finds the rewindable stream in a master playlist line by line, using the shared unicode_text
 * helpers to split and trim. It also decides from the id prefix which channels need this step.
 */
#include "DriftdialCore/Playback/StreamURLResolver.hpp"

#include "DriftdialCore/Support/UnicodeText.hpp"

#include <boost/url/parse.hpp>

namespace driftdial {

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // Each new search starts after the inserted text, so a replacement that contains `from` is not
  // matched again and cannot loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::optional<std::string> candidate(std::string_view rawLine) {
  const std::string_view line = unicode_text::trimmedSpaces(rawLine);
  if (line.find(StreamURLResolver::kContentDeliveryHostSuffix) == std::string_view::npos) return std::nullopt;
  // ".../live.norewind.m3u8" becomes ".../live.m3u8"; a line without that suffix is kept as it is.
  std::string rewound = replaceAll(std::string(line), ".norewind.m3u8", ".m3u8");
  if (!boost::urls::parse_absolute_uri(rewound)) return std::nullopt;
  return rewound;
}

}  // namespace

std::optional<std::string> StreamURLResolver::parseBBCDVRURL(std::string_view masterPlaylist) {
  for (std::string_view line : unicode_text::lines(masterPlaylist)) {
    // The first line that qualifies wins; later variants are never examined.
    if (auto url = candidate(line)) return url;
  }
  return std::nullopt;
}

bool StreamURLResolver::shouldResolveBBCStream(std::string_view channelId) { return channelId.starts_with("gb_"); }

}  // namespace driftdial
