/*
 * Pins the wire text that the payload codec produces and accepts. The encoder writes the payload
 * alone as compact JSON, escapes slashes and emits members in key order in the cases shown. The
 * tests also cover the requestId splice, which exception type each failure raises, and the JSON
 * forms of a route and an inbound message.
 */
#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONEncodingError.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

// A media-namespace route. It affects only the record passed in; none of it appears in the encoded
// payload text.
const CastMessageRoute kRoute{CastEndpointID{"sender-0"}, CastEndpointID{"receiver-0"}, CastNamespace::media()};

template <typename Payload>
std::string encodeOnMedia(const Payload& payload) {
  return CastMessageJSONCodec::encodePayload(CastOutboundMessage<Payload>{kRoute, payload});
}

TEST(CastMessageJSONCodecTest, encodesOnlyThePayloadCompactly) {
  const JSONValue::Object payload{{"type", "GET_STATUS"}};
  EXPECT_EQ(encodeOnMedia(payload), R"({"type":"GET_STATUS"})");
  // There is no whitespace, and 12.0 is written as 12 while 1.25 keeps its fraction.
  EXPECT_EQ(encodeOnMedia(JSONValue::Object{{"type", "LOAD"}, {"currentTime", 12.0}, {"rate", 1.25}}),
            R"({"currentTime":12,"rate":1.25,"type":"LOAD"})");
}

TEST(CastMessageJSONCodecTest, slashesAreEscapedAndDecodeBack) {
  const JSONValue::Object payload{{"contentId", "https://radio.invalid/live/stream.m3u8"}};
  const std::string text = encodeOnMedia(payload);
  // Each "/" is written as "\/", and decoding turns the escapes back into the same string.
  EXPECT_EQ(text, R"({"contentId":"https:\/\/radio.invalid\/live\/stream.m3u8"})");
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<JSONValue::Object>(text), payload);
}

TEST(CastMessageJSONCodecTest, encodingTheSameRecordTwiceGivesTheSameMembers) {
  const JSONValue::Object payload{{"a", 1}, {"b", JSONValue::Array{"x", nullptr}}, {"c", JSONValue::Object{}}};
  // The parsed trees are compared, so the check holds whatever order the members come out in.
  EXPECT_EQ(boost::json::parse(encodeOnMedia(payload)), boost::json::parse(encodeOnMedia(payload)));
}

TEST(CastMessageJSONCodecTest, nonFiniteNumberFailsWithTheEncoderErrorNotCastError) {
  const JSONValue::Object payload{{"level", std::numeric_limits<double>::quiet_NaN()}};
  // NaN has no JSON form, and the failure is JSONEncodingError rather than a CastError.
  EXPECT_THROW(encodeOnMedia(payload), JSONEncodingError);
}

TEST(CastMessageJSONCodecTest, textThatIsNotUTF8IsRefusedBeforeSending) {
  const JSONValue::Object payload{{"title", std::string("caf\xE9")}};  // Latin-1, not UTF-8
  try {
    encodeOnMedia(payload);
    FAIL();
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::invalidResponse("Failed to encode UTF-8 payload string"));
  }
}

TEST(CastMessageJSONCodecTest, decodeFailuresReachTheCallerAsDecodingErrors) {
  // Each of these texts fails to decode as an object: some are not objects and some are malformed.
  for (const char* text : {"", "not json", "[1,2]", "\"GET_STATUS\"", "{\"a\":1", "{\"t\":\"\xFF\"}"}) {
    EXPECT_THROW(CastMessageJSONCodec::decodePayload<JSONValue::Object>(text), JSONDecodingError) << text;
  }
}

TEST(CastMessageJSONCodecTest, requestIdIsSetOrReplacedAndOtherIntegersStayExact) {
  const std::string text = CastMessageJSONCodec::encodeWithRequestID(
      R"({"type":"PLAY","mediaSessionId":9007199254740993,"requestId":"caller's"})", CastRequestID{42});
  EXPECT_EQ(boost::json::parse(text),
            boost::json::parse(R"({"type":"PLAY","mediaSessionId":9007199254740993,"requestId":42})"));
  // An empty object simply gains the one member.
  EXPECT_EQ(CastMessageJSONCodec::encodeWithRequestID("{}", CastRequestID{1}), R"({"requestId":1})");
  for (const char* bad : {"[]", "null", "\"1\"", "{"}) {
    // Text that is not a JSON object is refused with JSONDecodingError, not wrapped.
    EXPECT_THROW(CastMessageJSONCodec::encodeWithRequestID(bad, CastRequestID{1}), JSONDecodingError) << bad;
  }
}

TEST(CastMessageJSONCodecTest, routeAndInboundMessageJsonForms) {
  const CastInboundMessage message{kRoute, R"({"type":"PING"})"};
  const std::string text = encodeJSONText(message);
  EXPECT_EQ(boost::json::parse(text), boost::json::parse(R"({"route":{"sourceID":"sender-0",
      "destinationID":"receiver-0","namespace":"urn:x-cast:com.google.cast.media"},"payloadUTF8":"{\"type\":\"PING\"}"})"));
  EXPECT_EQ(decodeJSONText<CastInboundMessage>(text), message);
  // A route without "namespace" is refused.
  EXPECT_THROW(decodeJSONText<CastMessageRoute>(R"({"sourceID":"a","destinationID":"b"})"), JSONDecodingError);
  // An inbound message without "payloadUTF8" is refused.
  EXPECT_THROW(decodeJSONText<CastInboundMessage>(R"({"route":{"sourceID":"a","destinationID":"b","namespace":"n"}})"),
               JSONDecodingError);
  // The hash depends on direction: swapping source and destination changes it for this route.
  EXPECT_NE(std::hash<CastMessageRoute>{}(kRoute),
            std::hash<CastMessageRoute>{}(CastMessageRoute{kRoute.destinationID, kRoute.sourceID, kRoute.namespace_}));
}

}  // namespace
}  // namespace beamwright
