/*
 * Checks CastBonjourDiscoveryParser::deviceDescriptor, which turns a DNS-SD service name, a
 * resolved host and port, and a TXT record into a device descriptor. The tests fix the fallback to
 * the service name, decoding of the ca capability mask, and group detection from names. They also
 * fix when an id yields a UUID, which manufacturer key wins, and removal of one trailing dot from
 * the host.
 */
#include <gtest/gtest.h>

#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"

namespace beamwright {
namespace {

using Cap = CastDeviceCapability;
using CastBonjourDiscoveryParser::deviceDescriptor;
using CastBonjourDiscoveryParser::ResolvedEndpoint;
using CastBonjourDiscoveryParser::TxtRecord;

// The trailing dot lets each test also check that it is removed from host.
const ResolvedEndpoint kEndpoint{"living-room.local.", 8009};

TEST(CastBonjourDiscoveryParser, noTxtFallsBackToServiceName) {
  // With no TXT record, the service name becomes both id and friendly name, and the optional
  // fields stay empty.
  auto d = deviceDescriptor("Kitchen", kEndpoint, {});
  EXPECT_EQ(d.id, CastDeviceID("Kitchen"));
  EXPECT_EQ(d.friendlyName, "Kitchen");
  EXPECT_EQ(d.host, "living-room.local");
  EXPECT_EQ(d.port, 8009);
  EXPECT_FALSE(d.modelName);
  EXPECT_FALSE(d.manufacturer);
  EXPECT_FALSE(d.uuid);
  EXPECT_TRUE(d.capabilities.empty());
}

TEST(CastBonjourDiscoveryParser, capabilityMaskTable) {
  struct Case {
    const char* ca;
    std::set<Cap> expected;
  };
  // ca is read as a signed 64-bit decimal with an optional sign. 5 and 4101 both give video and
  // audio, 32 gives multizone, 2 gives nothing, and -1 sets every bit. Hex, spaces, a bare sign,
  // empty text and values outside the 64-bit range give no capabilities.
  const Case cases[] = {
      {"4101", {Cap::video, Cap::audio}},
      {"37", {Cap::video, Cap::audio, Cap::multizone}},
      {"32", {Cap::multizone}},
      {"2", {}},
      {"-1", {Cap::video, Cap::audio, Cap::multizone}},
      {"+5", {Cap::video, Cap::audio}},
      {"0x05", {}},
      {" 5", {}},
      {"5 ", {}},
      {"+", {}},
      {"-", {}},
      {"", {}},
      {"99999999999999999999", {}},
      {"-9223372036854775808", {}},  // INT64_MIN: no low bits set
      {"-9223372036854775809", {}},
  };
  for (const auto& c : cases) {
    auto d = deviceDescriptor("TV", kEndpoint, {{"ca", c.ca}});
    EXPECT_EQ(d.capabilities, c.expected) << "ca=" << c.ca;
  }
}

TEST(CastBonjourDiscoveryParser, groupsAreRecognisedByName) {
  // A friendly name or model containing "group" in any case, even inside a word, adds group. Here
  // ca=1 with a group name yields all four capabilities.
  auto named = deviceDescriptor("x", kEndpoint, {{"fn", "Living Room Group"}, {"ca", "1"}});
  EXPECT_EQ(named.capabilities, (std::set<Cap>{Cap::video, Cap::group, Cap::audio, Cap::multizone}));
  auto model = deviceDescriptor("x", kEndpoint, {{"fn", "Den"}, {"md", "Group Hub"}});
  EXPECT_TRUE(model.capabilities.contains(Cap::group));
  auto word = deviceDescriptor("x", kEndpoint, {{"fn", "Playgroup corner"}});
  EXPECT_TRUE(word.capabilities.contains(Cap::group));
  auto plain = deviceDescriptor("x", kEndpoint, {{"fn", "Grou p"}});
  EXPECT_FALSE(plain.capabilities.contains(Cap::group));
}

TEST(CastBonjourDiscoveryParser, idAndUuidRules) {
  auto hyphenated = deviceDescriptor("svc", kEndpoint, {{"id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}});
  EXPECT_EQ(hyphenated.id, CastDeviceID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
  ASSERT_TRUE(hyphenated.uuid);

  // An unhyphenated id stays the id but gives no UUID. An empty id and name stay empty instead of
  // falling back to the service name.
  auto bare = deviceDescriptor("svc", kEndpoint, {{"id", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}});
  EXPECT_EQ(bare.id, CastDeviceID("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
  EXPECT_FALSE(bare.uuid);

  auto empty = deviceDescriptor("svc", kEndpoint, {{"id", ""}, {"fn", ""}});
  EXPECT_EQ(empty.id, CastDeviceID(""));
  EXPECT_EQ(empty.friendlyName, "");
  EXPECT_FALSE(empty.uuid);

  // The service name is never read as a UUID.
  auto nameOnly = deviceDescriptor("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", kEndpoint, {});
  EXPECT_FALSE(nameOnly.uuid);
}

TEST(CastBonjourDiscoveryParser, manufacturerPrefersLongKeyEvenWhenEmpty) {
  // manufacturer wins over mf even when empty, and an empty md still sets modelName.
  auto both = deviceDescriptor("svc", kEndpoint, {{"manufacturer", ""}, {"mf", "Google"}});
  EXPECT_EQ(both.manufacturer, std::optional<std::string>(""));
  auto shortOnly = deviceDescriptor("svc", kEndpoint, {{"mf", "Google"}});
  EXPECT_EQ(shortOnly.manufacturer, std::optional<std::string>("Google"));
  auto model = deviceDescriptor("svc", kEndpoint, {{"md", ""}});
  EXPECT_EQ(model.modelName, std::optional<std::string>(""));
}

TEST(CastBonjourDiscoveryParser, hostLosesOneTrailingDot) {
  EXPECT_EQ(deviceDescriptor("s", {"living-room.local.", 1}, {}).host, "living-room.local");
  EXPECT_EQ(deviceDescriptor("s", {"living-room.local..", 1}, {}).host, "living-room.local.");
  EXPECT_EQ(deviceDescriptor("s", {"", 1}, {}).host, "");
  EXPECT_EQ(deviceDescriptor("s", {"10.0.0.2", 1}, {}).host, "10.0.0.2");
}

}  // namespace
}  // namespace beamwright
