#pragma once

#include <vector>

#include "DriftdialCore/Library/Country.hpp"
#include "TestChannels.hpp"

namespace driftdial::testing {

// A small catalogue for the settings panes: two countries with a few channels,
// one name holding an "&".
inline std::vector<Country> settingsCatalogue() {
  Country sweden = makeCountry("SE", "🇸🇪");
  sweden.broadcaster = "Sveriges Radio";
  sweden.channels = {makeChannel("se_p1", "P1"), makeChannel("se_p3", "P3")};
  Country britain = makeCountry("GB", "🇬🇧");
  britain.broadcaster = "BBC";
  britain.channels = {makeChannel("gb_radio_1", "Radio 1"),
                      makeChannel("gb_hereford_&_worcester", "BBC Hereford & Worcester")};
  return {sweden, britain};
}

}  // namespace driftdial::testing
