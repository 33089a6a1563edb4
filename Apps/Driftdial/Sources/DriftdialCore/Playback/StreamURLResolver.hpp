#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace driftdial {

// Picks the rewindable variant out of a British broadcaster's HLS master
// playlist. Pure functions; no I/O.
struct StreamURLResolver {
  // Host-name suffix of the British broadcaster's content-delivery network,
  // present in every variant line of its master playlists.
  static constexpr std::string_view kContentDeliveryHostSuffix = "akamaized.net";

  // The first line holding kContentDeliveryHostSuffix, with ".norewind.m3u8"
  // turned into ".m3u8", that parses as an absolute URL; nullopt when none does.
  static std::optional<std::string> parseBBCDVRURL(std::string_view masterPlaylist);
  // Channels whose HLS master playlist is resolved first ("gb_" ids).
  static bool shouldResolveBBCStream(std::string_view channelId);
};

}  // namespace driftdial
