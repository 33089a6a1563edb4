#pragma once

// One message before encoding: its route and a payload, either a wire request record
// (anything with a toJSON overload) or a free JSON object (JSONValue::Object).

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

namespace beamwright {

template <typename Payload>
struct CastOutboundMessage {
  CastMessageRoute route;
  Payload payload;

  friend bool operator==(const CastOutboundMessage&, const CastOutboundMessage&) = default;
};

}  // namespace beamwright
