#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "DriftdialCore/NowPlaying/MetadataEndpoints.hpp"

namespace driftdial {

// Pure rules tying a channel to its broadcaster's now-playing service: the
// provider by id prefix, the Swedish numeric channel ids, the request
// addresses, the BBC service name inside a stream address, the Swedish date
// form and the poll-delay clamp. Stateless; callable from any thread.
class MetadataURLs {
 public:
  enum class Provider { sr, nrk, bbc, generic };

  using Url = boost::urls::url;

  // "se_" -> sr, "no_" -> nrk, "gb_" -> bbc (exact, case-sensitive), else generic.
  static Provider provider(std::string_view channelId);

  // Swedish channel id -> Swedish radio open API channel id (52 entries).
  static const std::map<std::string, std::int64_t, std::less<>>& srNumericIds();

  static std::optional<Url> srNowPlayingURL(std::int64_t numericId, const MetadataEndpoints& endpoints = {});
  static std::optional<Url> srNowPlayingURL(std::string_view channelId, const MetadataEndpoints& endpoints = {});
  static std::optional<Url> srChannelsListURL(std::int64_t page, std::int64_t size,
                                              const MetadataEndpoints& endpoints = {});
  static std::optional<Url> srPlaylistURL(std::int64_t numericId, const MetadataEndpoints& endpoints = {});

  // The id after "no_" becomes one path segment, percent-encoded where it
  // holds characters a path segment cannot carry ("ø", "/", "?", "#", ...).
  // Absent for "no_" alone and for the dot segments "no_." and "no_..".
  static std::optional<Url> nrkNowPlayingURL(std::string_view channelId, const MetadataEndpoints& endpoints = {});

  // The station id becomes one path segment, percent-encoded likewise; absent for "." and "..".
  static std::optional<Url> bbcSegmentURL(std::string_view stationId, const MetadataEndpoints& endpoints = {});

  // First match of "bbc_[a-z0-9_]+" in the address, case-sensitive.
  static std::optional<std::string> bbcStationId(std::string_view streamURL);

  // Lowercased, then trimmed of Unicode white space and line breaks.
  static std::string normalizeSRChannelName(std::string_view name);

  // The first run of ASCII digits read as milliseconds since 1970 (UTC).
  static std::optional<std::chrono::system_clock::time_point> parseSRDate(const std::optional<std::string_view>& text);

  // Seconds until the next poll: max(floor, min(s + buffer, max(ceiling, fallback))),
  // or the fallback when s is unknown.
  static double clampedPollDelay(std::optional<double> secondsUntilTransition, double fallback, double floor,
                                 double ceiling, double buffer);
};

}  // namespace driftdial
