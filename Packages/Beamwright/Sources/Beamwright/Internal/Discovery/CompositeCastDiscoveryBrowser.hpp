#pragma once

// Runs the DNS-SD backend always and the SSDP/DIAL backend only when the configuration asks
// for SSDP fallback, and relays every event of both to its own subscribers unchanged (no
// merging: the device table does that). Owns both backends. State lives on `strand`; the
// relay tasks run there too, holding the composite strongly until they are cancelled.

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
  void startForwardingTask(std::shared_ptr<CastDiscoveryBrowser> backend);
  void forward(const CastDiscoveryBrowserEvent& event);

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::shared_ptr<CastDiscoveryBrowser> mdnsBrowser_;
  std::shared_ptr<CastDiscoveryBrowser> ssdpBrowser_;
  StreamFanOut<CastDiscoveryBrowserEvent> eventContinuations_;
  std::vector<TaskHandle> backendTasks_;
  bool isRunning_ = false;
  std::uint64_t runGeneration_ = 0;  // tells a start that a stop (and restart) overtook it
};

// Maps any failure to the package's error: a CastError as it is, anything else as
// discoveryFailed with the error's text.
CastError castErrorFrom(std::exception_ptr error);

}  // namespace beamwright
