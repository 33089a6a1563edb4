// Feeds arbitrary bytes as an SSDP LOCATION to the check that decides whether the
// device-description fetch may go there. Nothing may crash, and an accepted location must
// be one the reply parser reads as an absolute URL with a host.

#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/DeviceDescriptionFetcher.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view location(reinterpret_cast<const char*>(data), size);
  if (!beamwright::isFetchableDescriptionLocation(location)) {
    return 0;
  }
  const auto parsed = beamwright::CastSSDPDiscoveryParser::LocationURL::parse(location);
  if (!parsed || !parsed->host || parsed->host->empty()) {
    std::abort();
  }
  return 0;
}
