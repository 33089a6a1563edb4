#pragma once
// CastNetworkPathStatusFeed: the status bookkeeping shared by every path
// monitor: the last reported status, a fan-out of later reports (no replay,
// repeats not filtered) and the reachability wait built on both.
//
// Lives on one executor (the owner's strand): report(), status() and
// waitForReachable() run there.

#include "Beamwright/Internal/Support/CastNetworkPathMonitoring.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace beamwright {

class CastNetworkPathStatusFeed : public CastNetworkPathMonitoring {
 public:
  explicit CastNetworkPathStatusFeed(boost::asio::any_io_executor executor);

  boost::asio::awaitable<CastNetworkPathStatus> status() override;
  boost::asio::awaitable<bool> waitForReachable(std::optional<double> timeoutSeconds) override;

  // A new stream of later reports, registered before it is returned.
  UnboundedStream<CastNetworkPathStatus> updates() { return updates_.subscribe(); }
  std::size_t subscriberCount() const { return updates_.subscriberCount(); }
  CastNetworkPathStatus currentStatus() const { return status_; }

 protected:
  // Stores `status` (also when unchanged) and hands it to every subscriber.
  void report(CastNetworkPathStatus status);

  const boost::asio::any_io_executor& executor() const { return executor_; }

 private:
  boost::asio::any_io_executor executor_;
  CastNetworkPathStatus status_ = CastNetworkPathStatus::unknown;
  StreamFanOut<CastNetworkPathStatus> updates_;
};

}  // namespace beamwright
