#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DriftdialCore/Library/Channel.hpp"

namespace driftdial {

// One country of the catalogue: ISO 3166 alpha-2 code in upper case ("SE"),
// its flag emoji, the public broadcaster's display name and the channels in
// display order. A plain value; the catalogue is an ordered list of these.
struct Country {
  std::string code;
  std::string flag;
  std::string broadcaster;
  std::vector<Channel> channels;

  bool operator==(const Country&) const = default;
};

// The channel `id` of the country `code` in a catalogue, with its country (copies:
// playing one may replace the catalogue); nullopt when the catalogue does not list it.
inline std::optional<std::pair<Channel, Country>> findChannel(const std::vector<Country>& countries,
                                                              std::string_view code, std::string_view id) {
  for (const Country& country : countries) {
    if (country.code != code) continue;
    for (const Channel& channel : country.channels)
      if (channel.id == id) return std::pair{channel, country};
    break;
  }
  return std::nullopt;
}

}  // namespace driftdial
