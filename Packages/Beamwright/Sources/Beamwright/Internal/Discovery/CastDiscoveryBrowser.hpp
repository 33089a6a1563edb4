#pragma once

// The contract every discovery backend fulfils (the DNS-SD browser, the SSDP/DIAL browser
// and the composite of the two). Implementations keep their state on their own strand;
// callers await the operations from any executor.

#include <boost/asio/awaitable.hpp>

#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Discovery/CastDiscoveryTypes.hpp"

namespace beamwright {

class CastDiscoveryBrowser {
 public:
  virtual ~CastDiscoveryBrowser() = default;

  // A new subscription, registered before this returns; nothing earlier is replayed.
  virtual boost::asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> events() = 0;
  // Throws CastError (or another exception) when browsing cannot start.
  virtual boost::asio::awaitable<void> start(CastDiscoveryConfiguration configuration) = 0;
  virtual boost::asio::awaitable<void> stop() = 0;
};

}  // namespace beamwright
