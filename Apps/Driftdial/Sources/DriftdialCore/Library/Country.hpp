#pragma once

#include <string>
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

}  // namespace driftdial
