#pragma once
// CastCommandTransport: what the dispatcher writes through. send() returns
// once the command went out as one channel message with its route and
// payload, or throws (CastError::disconnected without an open connection).
// It must end within a bounded time even when the device stops reading: the
// session's heartbeat and inbound loop wait on it before they go on.
// Awaited on the session's strand.

#include "Beamwright/Internal/Commanding/CastEncodedCommand.hpp"

#include <boost/asio/awaitable.hpp>

namespace beamwright {

class CastCommandTransport {
 public:
  virtual ~CastCommandTransport() = default;

  // By value: the coroutine owns what it sends.
  virtual boost::asio::awaitable<void> send(CastEncodedCommand command) = 0;
};

}  // namespace beamwright
