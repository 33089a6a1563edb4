#pragma once
// CastEncodedCommand: one message as the dispatcher hands it to the transport:
// the request id written into its JSON (0 for untracked commands, whose
// payload carries no "requestId"), its route and its payload, JSON text sent
// as a string payload or bytes sent as a binary one. A plain value.

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessage.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastEncodedCommand {
  using Payload = CastV2ChannelPayload;

  CastRequestID requestID{0};
  CastMessageRoute route;
  Payload payload;

  friend bool operator==(const CastEncodedCommand&, const CastEncodedCommand&) = default;
};

}  // namespace beamwright
