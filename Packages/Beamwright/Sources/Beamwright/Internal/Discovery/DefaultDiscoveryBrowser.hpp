#pragma once

// The browser discovery runs with outside tests: the composite of the Avahi DNS-SD
// backend and the SSDP/DIAL backend, both in their default construction. The composite
// starts SSDP only when the configuration enables the fallback.

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"

namespace beamwright {

std::shared_ptr<CastDiscoveryBrowser> makeDefaultDiscoveryBrowser(boost::asio::any_io_executor executor);

}  // namespace beamwright
