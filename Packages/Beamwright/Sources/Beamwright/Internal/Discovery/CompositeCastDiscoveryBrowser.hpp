#pragma once

// Runs the DNS-SD backend always and the SSDP/DIAL backend only when the configuration asks
// for SSDP fallback, and relays every event of both to its own subscribers unchanged (no
// merging: the device table does that). Owns both backends. State lives on `strand`; the
// relay tasks run there too, holding the composite strongly until they are cancelled.
//
// Stopping the backends runs in a task of its own that always runs to the end: a caller
// cancelled while it awaits stop() (a discovery stop overtaking its own failure transition)
// must not leave SSDP multicasting behind a stopped discovery. Every stop() and start()
// waits for a stop still under way.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/strand.hpp>

#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"

namespace beamwright {

class CompositeCastDiscoveryBrowser final : public CastDiscoveryBrowser,
                                            public std::enable_shared_from_this<CompositeCastDiscoveryBrowser> {
 public:
  CompositeCastDiscoveryBrowser(boost::asio::any_io_executor executor,
                                std::shared_ptr<CastDiscoveryBrowser> mdnsBrowser,
                                std::shared_ptr<CastDiscoveryBrowser> ssdpBrowser);

  boost::asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> events() override;
  boost::asio::awaitable<void> start(CastDiscoveryConfiguration configuration) override;
  boost::asio::awaitable<void> stop() override;

 private:
  boost::asio::awaitable<void> startOnStrand(CastDiscoveryConfiguration configuration);
  boost::asio::awaitable<void> stopOnStrand();
  static boost::asio::awaitable<void> stopBackends(std::shared_ptr<CompositeCastDiscoveryBrowser> self);
  void startForwardingTask(std::shared_ptr<CastDiscoveryBrowser> backend);
  void forward(const CastDiscoveryBrowserEvent& event);

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::shared_ptr<CastDiscoveryBrowser> mdnsBrowser_;
  std::shared_ptr<CastDiscoveryBrowser> ssdpBrowser_;
  StreamFanOut<CastDiscoveryBrowserEvent> eventContinuations_;
  std::vector<TaskHandle> backendTasks_;
  TaskHandle stopTask_;  // the latest stop of the backends; may still be running
  bool isRunning_ = false;
  std::uint64_t runGeneration_ = 0;  // tells a start that a stop (and restart) overtook it
};

// Maps any failure to the package's error: a CastError as it is, anything else as
// discoveryFailed with the error's text.
CastError castErrorFrom(std::exception_ptr error);

}  // namespace beamwright
