#include "Beamwright/Internal/Discovery/DeviceDescriptionFetcher.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

// The LOCATION comes from any datagram on the network: only plain http to a host, on a
// port that is really the one written, is fetched.
TEST(DeviceDescriptionFetcher, onlyAbsoluteHttpLocationsWithAHostAndARealPortAreFetchable) {
  const std::pair<const char*, bool> cases[] = {
      {"http://192.168.1.30:8008/ssdp/device-desc.xml", true},
      {"HTTP://10.0.0.2/dd.xml", true},
      {"http://[::1]:8008/dd.xml", true},
      {"http://10.0.0.2:65535/", true},
      {"http://10.0.0.2:65536/", false},
      {"http://10.0.0.2:99999/dd.xml", false},  // would wrap to port 34463
      {"http://10.0.0.2:0/", false},
      {"https://10.0.0.2/dd.xml", false},
      {"http://user:pw@10.0.0.2/dd.xml", false},
      {"/relative/dd.xml", false},
      {"http:///dd.xml", false},
      {"", false},
  };
  for (const auto& [location, fetchable] : cases) {
    EXPECT_EQ(isFetchableDescriptionLocation(location), fetchable) << location;
  }
}

}  // namespace
}  // namespace beamwright
