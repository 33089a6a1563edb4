/*
 * Round-trips a multizone status through JSON and checks what decoding refuses. The status holds a
 * list of members, a list of casting groups and a last-updated time. The time is written as a
 * whole number of nanoseconds, and members keep their list order. A missing timestamp, a huge
 * floating-point one or a string one makes decoding throw.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneStatus.hpp"

namespace beamwright {
namespace {

TEST(CastMultizoneStatusTest, roundTripsAndKeepsMembersApartFromGroups) {
  // Members and groups have the same shape, so these asserts stop the two types from being mixed
  // up at compile time.
  static_assert(!std::is_same_v<CastMultizoneMember, CastCastingGroup>);
  static_assert(!std::is_convertible_v<CastMultizoneMember, CastCastingGroup>);
  const auto when = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1765550000123456789));
  const CastMultizoneStatus status{
      {{CastDeviceID{"a"}, "Kitchen"}, {CastDeviceID{"b"}, "Hall"}}, {{CastDeviceID{"g"}, "Downstairs"}}, when};
  const std::string text = encodeJSONText(status);
  EXPECT_NE(text.find(R"("lastUpdated":1765550000123456789)"), std::string::npos) << text;
  EXPECT_EQ(decodeJSONText<CastMultizoneStatus>(text), status);

  // Swapping two members makes the status unequal, so member order is part of equality.
  CastMultizoneStatus reordered = status;
  std::swap(reordered.members[0], reordered.members[1]);
  EXPECT_NE(reordered, status);
  EXPECT_THROW(decodeJSONText<CastMultizoneStatus>(R"({"members":[],"castingGroups":[]})"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastMultizoneStatus>(R"({"members":[],"castingGroups":[],"lastUpdated":1e300})"),
               JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastMultizoneStatus>(R"({"members":[],"castingGroups":[],"lastUpdated":"2026-01-01"})"),
               JSONDecodingError);
}

}  // namespace
}  // namespace beamwright
