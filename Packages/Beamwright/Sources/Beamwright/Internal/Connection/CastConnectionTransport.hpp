#pragma once
// CastConnectionTransport: what the connection opens and closes. connect()
// returns once the channel is ready or throws a CastError (a time-out as
// CastError::timeout("connect cast transport")); disconnect() and abandon()
// never fail and are harmless when nothing is open. Awaited on the session's
// strand.

#include <boost/asio/awaitable.hpp>

namespace beamwright {

class CastConnectionTransport {
 public:
  virtual ~CastConnectionTransport() = default;

  // `timeoutSeconds` 0 or less: no time limit.
  virtual boost::asio::awaitable<void> connect(double timeoutSeconds) = 0;
  virtual boost::asio::awaitable<void> disconnect() = 0;
  // The channel is given up (the device answers no heartbeat, a write or read failed): as
  // disconnect(), but what the device has not acknowledged is thrown away at once, never resent
  // while the connection ends, so that none of it reaches a device back later.
  virtual boost::asio::awaitable<void> abandon() { return disconnect(); }
};

}  // namespace beamwright
