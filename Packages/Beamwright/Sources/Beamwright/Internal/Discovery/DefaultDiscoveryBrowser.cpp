#include "Beamwright/Internal/Discovery/DefaultDiscoveryBrowser.hpp"

#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/NWDNSSDDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/SSDPCastDiscoveryBrowser.hpp"

namespace beamwright {

// All three objects share the given executor; the composite makes its own strand from it, and
// callers see the result only through the CastDiscoveryBrowser interface.
std::shared_ptr<CastDiscoveryBrowser> makeDefaultDiscoveryBrowser(boost::asio::any_io_executor executor) {
  return std::make_shared<CompositeCastDiscoveryBrowser>(executor, std::make_shared<NWDNSSDDiscoveryBrowser>(executor),
                                                         std::make_shared<SSDPCastDiscoveryBrowser>(executor));
}

}  // namespace beamwright
