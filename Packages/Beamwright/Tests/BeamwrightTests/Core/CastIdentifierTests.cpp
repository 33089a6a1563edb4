/*
 * Checks the typed identifier wrappers. Compile-time assertions keep ID kinds from converting into
 * or comparing with each other, and keep raw integers from converting implicitly into an ID. At
 * run time, equality and hashing use the raw value exactly. JSON coding reads and writes the bare
 * raw value and throws on any other JSON type or on an out-of-range number.
 */
#include "Beamwright/Public/Core/CastIdentifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_set>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastEndpointID.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"

namespace beamwright {
namespace {

// Ids of different kinds must not compare or convert into each other.
static_assert(!std::is_convertible_v<CastRequestID, CastMediaSessionID>);
static_assert(!std::is_convertible_v<std::int64_t, CastRequestID>);
static_assert(!std::is_convertible_v<CastAppID, CastNamespace>);
static_assert(!std::equality_comparable_with<CastAppID, CastNamespace>);
static_assert(!std::equality_comparable_with<CastRequestID, CastQueueItemID>);

TEST(CastIdentifierTest, comparesAndHashesByRawValueOnly) {
  EXPECT_EQ(CastRequestID{7}, CastRequestID{7});
  EXPECT_NE(CastRequestID{7}, CastRequestID{8});
  EXPECT_EQ(CastRequestID{7}.rawValue(), 7);
  EXPECT_EQ(CastTransportID{"web-1"}, CastTransportID{"web-1"});
  // Comparison is exact: a case change or a trailing space gives a different id.
  EXPECT_NE(CastTransportID{"web-1"}, CastTransportID{"WEB-1"});
  EXPECT_NE(CastDeviceID{"abc"}, CastDeviceID{"abc "});
  EXPECT_EQ(CastEndpointID{"sender-0"}.rawValue(), "sender-0");
  std::unordered_set<CastMediaSessionID> ids{CastMediaSessionID{1}, CastMediaSessionID{1}, CastMediaSessionID{2}};
  EXPECT_EQ(ids.size(), 2u);
}

TEST(CastIdentifierTest, codedAsTheBareRawValue) {
  EXPECT_EQ(encodeJSONText(CastRequestID{7}), "7");
  // INT64_MIN is written as -9223372036854775807 - 1 because 9223372036854775808 alone does not
  // fit a signed 64-bit literal. Both extreme values must code without loss.
  EXPECT_EQ(encodeJSONText(CastQueueItemID{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(encodeJSONText(CastAppID{"CC1AD845"}), R"("CC1AD845")");
  EXPECT_EQ(encodeJSONText(CastNamespace::media()), R"("urn:x-cast:com.google.cast.media")");
  EXPECT_EQ(decodeJSONText<CastMediaSessionID>("12"), CastMediaSessionID{12});
  EXPECT_EQ(decodeJSONText<CastMediaTrackID>("9223372036854775807"), CastMediaTrackID{9223372036854775807});
  EXPECT_EQ(decodeJSONText<CastTransportID>(R"(" web-1 ")"), CastTransportID{" web-1 "});

  // Only a value of the raw type decodes; nothing is substituted.
  EXPECT_THROW(decodeJSONText<CastAppID>("5"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastDeviceID>(R"({"rawValue":"x"})"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastDeviceID>("null"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastRequestID>(R"("7")"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastRequestID>("7.5"), JSONDecodingError);
  // One past INT64_MAX must throw rather than wrap or clamp, just as a quoted number, a fraction
  // or a bool does.
  EXPECT_THROW(decodeJSONText<CastRequestID>("9223372036854775808"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastMediaSessionID>("true"), JSONDecodingError);
}

}  // namespace
}  // namespace beamwright
