#pragma once
// CastNetworkPathMonitoring: what the session runtime asks of a path monitor
// before a reconnect attempt. Implementations: CastSystemNetworkPathMonitor
// (rtnetlink) and Testing/FakeCastNetworkPathMonitor. Both are awaited on the
// executor the monitor was created with (the session's strand).

#include "Beamwright/Internal/Support/CastNetworkPathStatus.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace beamwright {

class CastNetworkPathMonitoring {
 public:
  virtual ~CastNetworkPathMonitoring() = default;

  virtual boost::asio::awaitable<CastNetworkPathStatus> status() = 0;

  // True once the path is satisfied (at once if it already is); false when
  // `timeoutSeconds` (> 0; absent, 0, negative or NaN mean no limit) runs
  // out first or the wait is cancelled. Never throws.
  virtual boost::asio::awaitable<bool> waitForReachable(std::optional<double> timeoutSeconds) = 0;
};

}  // namespace beamwright
