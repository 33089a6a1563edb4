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

#include <cstdint>

namespace beamwright {

class CastCommandTransport {
 public:
  virtual ~CastCommandTransport() = default;

  // By value: the coroutine owns what it sends.
  virtual boost::asio::awaitable<void> send(CastEncodedCommand command) = 0;
  // Where the writes stand now, for awaitWritesAcknowledged().
  virtual std::uint64_t writeMark() const { return 0; }
  // True once the device has taken every byte written since `since` (a writeMark()), on whatever
  // connection it went, as far as the transport can tell; false when `timeoutSeconds` passes first,
  // nothing is open, or a connection ended since then holding bytes the device had not taken. One
  // that keeps nothing of its own past a write's end answers at once.
  virtual boost::asio::awaitable<bool> awaitWritesAcknowledged(double /*timeoutSeconds*/, std::uint64_t /*since*/) {
    co_return true;
  }
};

}  // namespace beamwright
