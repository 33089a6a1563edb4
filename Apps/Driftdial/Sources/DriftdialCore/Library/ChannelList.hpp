#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"

namespace driftdial {

// The channel-list document: the downloaded list, its cache file and the
// built-in table all share this JSON form
//   {"version": int64, "countries": [{"code", "flag", "broadcaster",
//    "channels": [{"id", "name", "streamURL", "category", "isHLS", "imageURL"?}]}]}
// Decoding is strict and all-or-nothing: a missing required key, a value of the
// wrong JSON type (a fractional or quoted "version" included) or malformed JSON
// rejects the whole document. Unknown keys are ignored; a null "imageURL" reads
// as absent. Pure functions, callable from any thread.
struct ChannelList {
  std::int64_t version = 0;
  std::vector<Country> countries;

  // nullopt for any document that is not a valid channel list.
  static std::optional<ChannelList> decode(std::string_view json);

  // Compact JSON in the same form; an absent imageURL is left out.
  std::string encode() const;

  bool operator==(const ChannelList&) const = default;
};

}  // namespace driftdial
