#pragma once
// One received message whose payload is binary: its route and its bytes. A plain value.

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

#include <cstdint>
#include <vector>

namespace beamwright {

struct CastInboundBinaryMessage {
  CastMessageRoute route;
  std::vector<std::uint8_t> payloadBinary;

  friend bool operator==(const CastInboundBinaryMessage&, const CastInboundBinaryMessage&) = default;
};

}  // namespace beamwright
