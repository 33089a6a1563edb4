#pragma once
// CastInboundMessageTransport: a transport that hands out streams of the text
// messages it receives. Each call registers a new stream before it returns
// (nothing received later is missed, nothing earlier replayed). Called on the
// session's strand.

#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Internal/Support/UnboundedStream.hpp"

namespace beamwright {

class CastInboundMessageTransport {
 public:
  virtual ~CastInboundMessageTransport() = default;

  virtual UnboundedStream<CastInboundMessage> inboundMessages() = 0;
};

}  // namespace beamwright
