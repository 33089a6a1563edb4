#pragma once
// CastConnectionTransport: what the connection opens and closes. connect()
// returns once the channel is ready or throws a CastError (a time-out as
// CastError::timeout("connect cast transport")); disconnect() never fails and
// is harmless when nothing is open. Awaited on the session's strand.

#include <boost/asio/awaitable.hpp>

namespace beamwright {

class CastConnectionTransport {
 public:
  virtual ~CastConnectionTransport() = default;

  // `timeoutSeconds` 0 or less: no time limit.
  virtual boost::asio::awaitable<void> connect(double timeoutSeconds) = 0;
  virtual boost::asio::awaitable<void> disconnect() = 0;
};

}  // namespace beamwright
