/*
 * Checks the multizone wire models. The GET_STATUS and GET_CASTING_GROUPS requests and a bare
 * device delta encode to their type alone. Decoding keeps a missing device or group list apart
 * from an empty one, and re-encoding preserves that difference. Device lists and
 * DEVICE_ADDED/DEVICE_REMOVED deltas decode with optional names. One malformed device, an unknown
 * type or a missing type fails the whole message.
 */
#include "Beamwright/Internal/Protocol/Models/Multizone/CastWireMultizone.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace zoneWire = CastWire::Multizone;
using testing::encodesTo;
using testing::failsToDecode;

TEST(CastWireMultizone, requestsAndDeltasEncodeExactly) {
  EXPECT_TRUE(encodesTo(zoneWire::GetStatusRequest{}, R"({"type":"GET_STATUS"})"));
  EXPECT_TRUE(encodesTo(zoneWire::GetCastingGroupsRequest{}, R"({"type":"GET_CASTING_GROUPS"})"));
  // A delta with neither device nor deviceId writes only its type, so both fields are optional on
  // encode.
  EXPECT_TRUE(encodesTo(zoneWire::DeviceDeltaResponse{CastMultizoneMessageType::deviceRemoved, {}, {}},
                        R"({"type":"DEVICE_REMOVED"})"));
}

TEST(CastWireMultizone, absentAndEmptyListsStayApart) {
  // The status object is required but its devices list is not; an absent list must re-encode with
  // no devices key at all.
  const auto absent = decodeJSONText<zoneWire::StatusResponse>(R"({"type":"MULTIZONE_STATUS","status":{}})");
  EXPECT_EQ(absent.status.devices, std::nullopt);
  EXPECT_TRUE(encodesTo(absent, R"({"type":"MULTIZONE_STATUS","status":{}})"));

  // An empty list decodes to an empty vector, not to absent, and encodes back as [].
  const auto empty = decodeJSONText<zoneWire::StatusResponse>(R"({"type":"MULTIZONE_STATUS","status":{"devices":[]}})");
  EXPECT_EQ(empty.status.devices, std::vector<zoneWire::Device>{});
  EXPECT_TRUE(encodesTo(empty, R"({"type":"MULTIZONE_STATUS","status":{"devices":[]}})"));

  // Groups may come at the top level or nested under status; with neither present, both stay
  // absent.
  const auto groups = decodeJSONText<zoneWire::CastingGroupsResponse>(R"({"type":"CASTING_GROUPS"})");
  EXPECT_EQ(groups.groups, std::nullopt);
  EXPECT_EQ(groups.status, std::nullopt);
  const auto oneEmptyGroup =
      decodeJSONText<zoneWire::CastingGroupsResponse>(R"({"type":"CASTING_GROUPS","groups":[{}]})");
  // A group given as {} decodes as one default-constructed Group, so every group field is
  // optional.
  EXPECT_EQ(oneEmptyGroup.groups, std::vector<zoneWire::CastingGroupsResponse::Group>(1));
  const auto nested = decodeJSONText<zoneWire::CastingGroupsResponse>(
      R"({"type":"CASTING_GROUPS","status":{"groups":[{"deviceId":"g","name":"Kitchen"}]}})");
  ASSERT_TRUE(nested.status && nested.status->groups);
  EXPECT_EQ(nested.status->groups->front().name, "Kitchen");
}

TEST(CastWireMultizone, membersAndDeltasDecode) {
  const auto status = decodeJSONText<zoneWire::StatusResponse>(
      R"({"type":"MULTIZONE_STATUS","requestId":9,"status":{"devices":[{"deviceId":"a","name":"Hall"},{"deviceId":"b"}]}})");
  // The second device has no name, which decodes as nullopt; deviceId is the field each device
  // must have.
  EXPECT_EQ(*status.status.devices,
            (std::vector<zoneWire::Device>{{CastDeviceID("a"), "Hall"}, {CastDeviceID("b"), std::nullopt}}));

  // DEVICE_REMOVED here carries only deviceId, so device stays absent.
  const auto removed = decodeJSONText<zoneWire::DeviceDeltaResponse>(R"({"type":"DEVICE_REMOVED","deviceId":"a"})");
  EXPECT_EQ(removed.device, std::nullopt);
  EXPECT_EQ(removed.deviceId, CastDeviceID("a"));
  const auto added =
      decodeJSONText<zoneWire::DeviceDeltaResponse>(R"({"type":"DEVICE_ADDED","device":{"deviceId":"c"}})");
  EXPECT_EQ(added.device, (zoneWire::Device{CastDeviceID("c"), std::nullopt}));
  // A known delta type decodes even with neither device nor deviceId present.
  EXPECT_EQ(decodeJSONText<zoneWire::DeviceDeltaResponse>(R"({"type":"PLAYBACK_SESSION_UPDATED"})").type,
            CastMultizoneMessageType::playbackSessionUpdated);
}

TEST(CastWireMultizone, malformedMessagesFailAsAWhole) {
  // These fail: status missing, and a device without deviceId beside a valid one. Devices given as
  // an object also fail, as do a non-string name or id, an unknown type and no type.
  for (const char* text : {
           R"({"type":"MULTIZONE_STATUS"})",
           R"({"type":"MULTIZONE_STATUS","status":{"devices":[{"deviceId":"a"},{"name":"x"}]}})",
           R"({"type":"MULTIZONE_STATUS","status":{"devices":{"deviceId":"a"}}})",
           R"({"type":"MULTIZONE_STATUS","status":{"devices":[{"deviceId":"a","name":7}]}})",
           R"({"type":"MULTIZONE_STATUS","status":{"devices":[{"deviceId":1}]}})",
           R"({"type":"GROUP_STATUS","status":{}})",
           R"({"status":{}})",
       }) {
    EXPECT_TRUE(failsToDecode<zoneWire::StatusResponse>(text)) << text;
  }
  // A device object without deviceId fails, and so does an unknown delta type or a deviceId given
  // as an array.
  for (const char* text : {
           R"({"type":"DEVICE_UPDATED","device":{"name":"no id"}})",
           R"({"type":"DEVICE_GONE","deviceId":"a"})",
           R"({"type":"DEVICE_REMOVED","deviceId":["a"]})",
       }) {
    EXPECT_TRUE(failsToDecode<zoneWire::DeviceDeltaResponse>(text)) << text;
  }
  // A non-string group name fails, and so does a nested groups value that is an object rather than
  // an array.
  EXPECT_TRUE(failsToDecode<zoneWire::CastingGroupsResponse>(R"({"type":"CASTING_GROUPS","groups":[{"name":1}]})"));
  EXPECT_TRUE(failsToDecode<zoneWire::CastingGroupsResponse>(R"({"type":"CASTING_GROUPS","status":{"groups":{}}})"));
}

}  // namespace
}  // namespace beamwright
