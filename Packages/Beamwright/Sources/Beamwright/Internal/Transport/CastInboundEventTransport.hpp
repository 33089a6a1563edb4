#pragma once
// CastInboundEventTransport: a transport that hands out streams of everything
// its read loop sees: text and binary messages, then `closed` or `failure`.
// Each call registers a new stream before it returns. Called on the session's
// strand.

#include "Beamwright/Internal/Support/UnboundedStream.hpp"
#include "Beamwright/Internal/Transport/CastInboundTransportEvent.hpp"

namespace beamwright {

class CastInboundEventTransport {
 public:
  virtual ~CastInboundEventTransport() = default;

  virtual UnboundedStream<CastInboundTransportEvent> inboundEvents() = 0;
};

}  // namespace beamwright
