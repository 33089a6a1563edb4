/*
 * Reads one string out of the NRK playback-metadata JSON by walking a fixed path of objects. It
 * returns that string as a title-only answer; artist, programme name and end time are never
 * filled.
 */
#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"

#include <boost/json.hpp>

#include "DriftdialCore/Support/JsonFields.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial::nrk {

std::optional<NowPlayingInfo> nowPlayingFromMetadata(std::string_view body, const std::string& channelId) {
  auto document = json_fields::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  // node starts at the root, and each loop pass steps one key deeper. Each step's is_object check
  // is what makes the next get_object, and the one after the loop, safe to call.
  const boost::json::value* node = document.operator->();
  for (const char* key : {"preplay", "titles"}) {
    node = node->get_object().if_contains(key);
    if (!node || !node->is_object()) return std::nullopt;
  }
  const auto* title = node->get_object().if_contains("title");
  // A number, null or other non-string title fails instead of being converted.
  if (!title || !title->is_string()) return std::nullopt;
  return NowPlayingInfo{unicode_text::singleSpaced(title->get_string()), std::nullopt, std::nullopt, channelId,
                        std::nullopt};
}

}  // namespace driftdial::nrk
