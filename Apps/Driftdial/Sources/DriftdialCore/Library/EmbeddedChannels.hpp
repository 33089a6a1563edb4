#pragma once

#include <vector>

#include "DriftdialCore/Library/Country.hpp"

namespace driftdial {

// The built-in catalogue (21 countries, 408 channels), compiled in from
// Resources/channels.json. Decoded on first call, once and thread-safely, and
// kept for the life of the process. Every channel's imageURL is absent.
const std::vector<Country>& embeddedChannels();

}  // namespace driftdial
