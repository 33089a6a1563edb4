#pragma once

// A channel endpoint: "sender-0", "receiver-0" or a running application's transport id.

#include <string>

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastEndpointID : CastIdentifier<CastEndpointID, std::string> {
  using CastIdentifier::CastIdentifier;
};

}  // namespace beamwright
