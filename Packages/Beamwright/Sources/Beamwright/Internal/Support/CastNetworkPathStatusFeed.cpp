#include "Beamwright/Internal/Support/CastNetworkPathStatusFeed.hpp"

#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include <cmath>

namespace beamwright {

namespace asio = boost::asio;

namespace {

// Reads reports until one is satisfied; false at the end of the stream or on cancellation.
asio::awaitable<bool> watchForSatisfied(UnboundedStream<CastNetworkPathStatus> updates) {
  try {
    while (auto status = co_await updates.next()) {
      if (*status == CastNetworkPathStatus::satisfied) {
        co_return true;
      }
    }
  } catch (const boost::system::system_error&) {
  }
  co_return false;
}

asio::awaitable<bool> expireAfter(std::uint64_t nanoseconds) {
  try {
    co_await sleepNanoseconds(nanoseconds);
  } catch (const boost::system::system_error&) {
  }
  co_return false;
}

}  // namespace

CastNetworkPathStatusFeed::CastNetworkPathStatusFeed(asio::any_io_executor executor)
    : executor_(executor), updates_(std::move(executor)) {}

asio::awaitable<CastNetworkPathStatus> CastNetworkPathStatusFeed::status() { co_return status_; }

asio::awaitable<bool> CastNetworkPathStatusFeed::waitForReachable(std::optional<double> timeoutSeconds) {
  if (status_ == CastNetworkPathStatus::satisfied) {
    co_return true;
  }
  // Subscribe before the first suspension so no report falls between the check and the wait.
  auto watcher = watchForSatisfied(updates_.subscribe());
  if (!timeoutSeconds || !(*timeoutSeconds > 0)) {
    co_return co_await std::move(watcher);
  }
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto expiry = expireAfter(CastTaskTiming::nanoseconds(*timeoutSeconds, 0));
  auto race = raceFirst(std::move(watcher), std::move(expiry));
  co_return co_await std::move(race);
}

void CastNetworkPathStatusFeed::report(CastNetworkPathStatus status) {
  status_ = status;
  updates_.yield(status);
}

}  // namespace beamwright
