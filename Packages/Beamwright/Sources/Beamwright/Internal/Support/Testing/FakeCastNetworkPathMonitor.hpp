#pragma once
// FakeCastNetworkPathMonitor: a path monitor whose reports a test makes with
// setStatus(). Same status bookkeeping and wait as the system monitor.
// Use it on the executor it was created with.

#include "Beamwright/Internal/Support/CastNetworkPathStatusFeed.hpp"

namespace beamwright::testing {

class FakeCastNetworkPathMonitor : public CastNetworkPathStatusFeed {
 public:
  using CastNetworkPathStatusFeed::CastNetworkPathStatusFeed;

  void setStatus(CastNetworkPathStatus status) { report(status); }
};

}  // namespace beamwright::testing
