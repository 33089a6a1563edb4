#pragma once

// One received text message: its route and its JSON payload exactly as received. Not
// parsed here: every consumer decodes `payloadUTF8` itself. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

namespace beamwright {

struct CastInboundMessage {
  CastMessageRoute route;
  std::string payloadUTF8;

  friend bool operator==(const CastInboundMessage&, const CastInboundMessage&) = default;
  BEAMWRIGHT_JSON_RECORD(CastInboundMessage, (route, payloadUTF8))
};

}  // namespace beamwright
