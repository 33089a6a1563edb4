/*
 * Implements the composite browser. start and stop each run on the strand, where startOnStrand
 * waits for any earlier backend stop, starts DNS-SD, then SSDP when enabled, and spawns one relay
 * task per backend that forwards its events into the shared fan-out. stopOnStrand cancels the
 * relays and launches stopBackends as a task of its own kept in stopTask_, which every later start
 * and stop awaits. isRunning_ and runGeneration_ let a start notice a stop that overtook it while
 * it was suspended.
 */
#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Beamwright/Internal/Support/CastLog.hpp"
#include "Beamwright/Internal/Support/CastErrorConversion.hpp"

namespace beamwright {

namespace asio = boost::asio;

// Used here and by the DNS-SD backend to turn a caught exception into an error event.
CastError castErrorFrom(std::exception_ptr error) { return asCastError(error, &CastError::discoveryFailed); }

CompositeCastDiscoveryBrowser::CompositeCastDiscoveryBrowser(asio::any_io_executor executor,
                                                             std::shared_ptr<CastDiscoveryBrowser> mdnsBrowser,
                                                             std::shared_ptr<CastDiscoveryBrowser> ssdpBrowser)
    : strand_(asio::make_strand(executor)),
      mdnsBrowser_(std::move(mdnsBrowser)),
      ssdpBrowser_(std::move(ssdpBrowser)),
      eventContinuations_(strand_) {}

asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> CompositeCastDiscoveryBrowser::events() {
  co_return eventContinuations_.subscribe();
}

void CompositeCastDiscoveryBrowser::forward(const CastDiscoveryBrowserEvent& event) {
  eventContinuations_.yield(event);
}

void CompositeCastDiscoveryBrowser::startForwardingTask(std::shared_ptr<CastDiscoveryBrowser> backend) {
  // Holds the composite strongly, so it stays alive until stopOnStrand cancels the relay; the
  // relay also ends on its own when the backend's stream ends.
  auto relay = [](std::shared_ptr<CompositeCastDiscoveryBrowser> self,
                  std::shared_ptr<CastDiscoveryBrowser> backend) -> asio::awaitable<void> {
    auto stream = co_await backend->events();
    while (auto event = co_await stream.next()) self->forward(*event);
  };
  // The handle is kept so stopOnStrand can cancel this relay.
  backendTasks_.push_back(
      TaskHandle::spawn(strand_, relay(shared_from_this(), std::move(backend)), "Beamwright.Discovery.relay"));
}

asio::awaitable<void> CompositeCastDiscoveryBrowser::start(CastDiscoveryConfiguration configuration) {
  return asio::co_spawn(strand_, startOnStrand(configuration), asio::use_awaitable);
}

asio::awaitable<void> CompositeCastDiscoveryBrowser::startOnStrand(CastDiscoveryConfiguration configuration) {
  auto self = shared_from_this();
  // Starting a backend while its stop is still under way would leave it stopped.
  auto stopped = stopTask_.wait();
  co_await std::move(stopped);
  // A second start while running does nothing, whatever its configuration.
  if (isRunning_) co_return;
  isRunning_ = true;
  // Taken before the first suspension so the check after the DNS-SD start can tell whether a stop,
  // or a stop and a restart, ran in between.
  const auto run = ++runGeneration_;
  startForwardingTask(mdnsBrowser_);
  std::exception_ptr mdnsFailure;
  try {
    // Named: g++ 12 co_await trap, see RaceFirst.hpp.
    auto starting = mdnsBrowser_->start(configuration);
    co_await std::move(starting);
  } catch (...) {
    mdnsFailure = std::current_exception();
  }
  if (mdnsFailure) {
    // A failed DNS-SD start stops both backends and waits for that before rethrowing, so the
    // caller sees the failure with nothing left running.
    co_await stopOnStrand();
    std::rethrow_exception(mdnsFailure);
  }
  // A stop while DNS-SD was starting has already stopped both backends; starting SSDP
  // now would leave it running behind a stopped composite.
  if (!isRunning_ || run != runGeneration_) co_return;
  if (configuration.enableSSDPFallback) {
    startForwardingTask(ssdpBrowser_);
    std::exception_ptr ssdpFailure;
    try {
      auto starting = ssdpBrowser_->start(configuration);
      co_await std::move(starting);
    } catch (...) {
      ssdpFailure = std::current_exception();
    }
    // SSDP is a fallback: its failure is reported, DNS-SD keeps running.
    if (ssdpFailure) forward({CastDiscoveryBrowserEvent::Error{castErrorFrom(ssdpFailure)}});
  }
}

asio::awaitable<void> CompositeCastDiscoveryBrowser::stop() {
  return asio::co_spawn(strand_, stopOnStrand(), asio::use_awaitable);
}

asio::awaitable<void> CompositeCastDiscoveryBrowser::stopOnStrand() {
  auto self = shared_from_this();
  // Only a running composite launches a new stop; a repeated stop just waits for the one already
  // stored.
  if (isRunning_) {
    isRunning_ = false;
    for (auto& task : backendTasks_) task.cancel();
    backendTasks_.clear();
    // stopBackends takes self by value, so the task keeps the composite alive even when the
    // caller's awaitable is destroyed.
    stopTask_ = TaskHandle::spawn(strand_, stopBackends(self), "Beamwright.Discovery.stopBackends");
  }
  // Cancelling this wait leaves the stop itself running.
  auto stopped = stopTask_.wait();
  co_await std::move(stopped);
}

asio::awaitable<void> CompositeCastDiscoveryBrowser::stopBackends(std::shared_ptr<CompositeCastDiscoveryBrowser> self) {
  // stop() cannot fail by contract; one that throws anyway must not keep the other running.
  for (auto* backend : {self->mdnsBrowser_.get(), self->ssdpBrowser_.get()}) {
    try {
      auto stopping = backend->stop();
      co_await std::move(stopping);
    } catch (...) {
      castLogFailure("Beamwright.Discovery", "a backend's stop failed", std::current_exception());
    }
  }
}

}  // namespace beamwright
