#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cast/CastTestSupport.hpp"
#include "Driftdial/Cast/CastDeviceList.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace driftdial {
namespace {

using platform::testing::waitUntil;
using testing::CastFrontEnd;

std::vector<std::string> deviceIds(const std::vector<beamwright::CastDeviceDescriptor>& devices) {
  std::vector<std::string> out;
  for (const auto& device : devices) out.push_back(device.id.rawValue());
  return out;
}

// A list destroyed while the discovery's start is on its way back ends its
// task without touching the list.
TEST(CastDeviceListTest, listGoneWhileDiscoveryStartsLeavesNothingBehind) {
  platform::testing::ApplicationGuard app;
  CastFrontEnd cast;
  auto list = std::make_unique<CastDeviceList>(cast.executor.executor(), cast.discovery);
  list->startIfNeeded();
  list.reset();
  // The manager's list starts behind it on the same discovery: once that one
  // has read the table, the gone list's start has come back too.
  cast.manager.startDiscoveryIfNeeded();
  EXPECT_TRUE(waitUntil([&] { return cast.changes == 1; }));
}

// A retry after a failure learns what changed from the discovery's events: the
// devices keep the order they came in, and no read older than the events
// undoes them.
TEST(CastDeviceListTest, retryAfterAFailureKeepsTheDevicesInTheOrderTheyCame) {
  platform::testing::ApplicationGuard app;
  CastFrontEnd cast;
  cast.manager.startDiscoveryIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return cast.changes == 1; }));
  // Distinct ports: discovery merges two ids at one address into one device.
  cast.found(testing::device("k", "Kitchen", 1001));
  cast.found(testing::device("a", "Attic", 1002));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 2; }));
  const std::vector<std::string> cameIn{"k", "a"};
  EXPECT_EQ(deviceIds(cast.manager.devices()), cameIn);

  cast.failed();
  ASSERT_TRUE(waitUntil([&] { return cast.manager.discoveryFailure().has_value(); }));
  cast.manager.startDiscoveryIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return !cast.manager.discoveryFailure(); }));
  ASSERT_TRUE(waitUntil([&] { return cast.browserStarts() == 2; }));
  cast.found(testing::device("b", "Bedroom", 1003));
  ASSERT_TRUE(waitUntil([&] { return cast.manager.devices().size() == 3; }));
  EXPECT_EQ(deviceIds(cast.manager.devices()), (std::vector<std::string>{"k", "a", "b"}));
}

}  // namespace
}  // namespace driftdial
