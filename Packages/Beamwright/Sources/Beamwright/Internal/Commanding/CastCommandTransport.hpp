#pragma once
// CastCommandTransport: what the dispatcher writes through. send() returns
// once the command went out as one channel message with its route and
// payload, or throws (CastError::disconnected without an open connection);
// gone out is not yet arrived, which awaitWritesAcknowledged() tells.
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
  // True once the device has taken every byte written so far, as far as the transport can tell;
  // false when `timeoutSeconds` passes first or nothing is open. One that keeps nothing of its
  // own past a write's end answers at once.
  virtual boost::asio::awaitable<bool> awaitWritesAcknowledged(double /*timeoutSeconds*/) { co_return true; }
};

}  // namespace beamwright
