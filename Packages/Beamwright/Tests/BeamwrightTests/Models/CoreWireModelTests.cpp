/*
 * Exercises the core wire models together: the media, receiver and multizone message type
 * vocabularies, the request ID counter, the CONNECT payload and the heartbeat payload. The encode
 * helper wraps each payload in an outbound message with a fixed route and passes it to
 * CastMessageJSONCodec::encodePayload, whose output here holds only the payload keys. Decoding
 * goes through decodePayload or decodeJSONText. It is expected to throw JSONDecodingError on a
 * missing key, a wrong JSON type or an unknown raw value, while extra keys are ignored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMultizoneMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastReceiverMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

using CastWire::Connection::ConnectRequest;
using HeartbeatMessage = CastWire::Heartbeat::Message;
using HeartbeatType = CastWire::Heartbeat::Message::MessageType;

// The route's endpoints and heartbeat namespace do not appear in any expected text, so one fixed
// route serves every payload type.
template <typename Payload>
std::string encode(const Payload& payload) {
  const CastMessageRoute route{CastEndpointID{"sender-0"}, CastEndpointID{"receiver-0"}, CastNamespace::heartbeat()};
  return CastMessageJSONCodec::encodePayload(CastOutboundMessage<Payload>{route, payload});
}

// Each enum has its own table, so a name valid in one vocabulary is nullopt in another. GET_STATUS
// exists in all three. Matching is exact, so lower case or a trailing space fails.
TEST(CastMessageTypeTest, vocabulariesAreExactAndSeparate) {
  EXPECT_EQ(fromRawValue<CastReceiverMessageType>("RECEIVER_STATUS"), CastReceiverMessageType::receiverStatus);
  EXPECT_EQ(fromRawValue<CastMediaMessageType>("RECEIVER_STATUS"), std::nullopt);
  EXPECT_EQ(fromRawValue<CastMultizoneMessageType>("PLAYBACK_SESSION_UPDATED"),
            CastMultizoneMessageType::playbackSessionUpdated);
  EXPECT_EQ(fromRawValue<CastMediaMessageType>("media_status"), std::nullopt);
  EXPECT_EQ(fromRawValue<CastMediaMessageType>("MEDIA_STATUS "), std::nullopt);
  EXPECT_EQ(fromRawValue<CastMediaMessageType>("GET_STATUS"), CastMediaMessageType::getStatus);
  EXPECT_EQ(fromRawValue<CastReceiverMessageType>("GET_STATUS"), CastReceiverMessageType::getStatus);
  EXPECT_EQ(fromRawValue<CastMultizoneMessageType>("GET_STATUS"), CastMultizoneMessageType::getStatus);
  EXPECT_EQ(fromRawValue<CastMediaMessageType>("LOAD_FAILED"), std::nullopt);
}

TEST(CastMessageTypeTest, everyCaseRoundTripsThroughItsRawValue) {
  // Casting each index to the enum assumes the enumerators are numbered from zero with no gaps, up
  // to the table size.
  for (std::size_t i = 0; i < RawValueTable<CastMediaMessageType>::values.size(); ++i) {
    const auto type = static_cast<CastMediaMessageType>(i);
    EXPECT_EQ(fromRawValue<CastMediaMessageType>(rawValue(type)), type);
    EXPECT_EQ(decodeJSONText<CastMediaMessageType>(encodeJSONText(type)), type);
  }
  for (std::size_t i = 0; i < RawValueTable<CastReceiverMessageType>::values.size(); ++i) {
    const auto type = static_cast<CastReceiverMessageType>(i);
    EXPECT_EQ(fromRawValue<CastReceiverMessageType>(rawValue(type)), type);
  }
  for (std::size_t i = 0; i < RawValueTable<CastMultizoneMessageType>::values.size(); ++i) {
    const auto type = static_cast<CastMultizoneMessageType>(i);
    EXPECT_EQ(fromRawValue<CastMultizoneMessageType>(rawValue(type)), type);
  }
  EXPECT_EQ(rawValue(CastMediaMessageType::editTracksInfo), "EDIT_TRACKS_INFO");
  EXPECT_EQ(rawValue(CastReceiverMessageType::getAppAvailability), "GET_APP_AVAILABILITY");
  // JSON decoding applies the same exact matching as fromRawValue, but throws instead of returning
  // nullopt.
  EXPECT_THROW(decodeJSONText<CastMediaMessageType>(R"("media_status")"), JSONDecodingError);
}

// A default generator starts at 0, so the first next() returns 1. current then holds the last ID
// handed out, and a generator built from 41 continues at 42.
TEST(CastRequestIDGeneratorTest, countsUpFromOneWithoutGaps) {
  CastRequestIDGenerator generator;
  EXPECT_EQ(generator.next(), CastRequestID{1});
  EXPECT_EQ(generator.next(), CastRequestID{2});
  EXPECT_EQ(generator.current, CastRequestID{2});

  CastRequestIDGenerator resumed{CastRequestID{41}};
  EXPECT_EQ(resumed.next(), CastRequestID{42});
  EXPECT_EQ(resumed.current, CastRequestID{42});
}

// Starting one below the int64 maximum, the first call reaches the maximum. The second call throws
// CastError of kind unsupportedFeature instead of producing a wrapped value, and leaves current at
// the maximum.
TEST(CastRequestIDGeneratorTest, refusesToWrapAtTheLargestId) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  CastRequestIDGenerator generator{CastRequestID{kMax - 1}};
  EXPECT_EQ(generator.next(), CastRequestID{kMax});
  EXPECT_THROW(generator.next(), CastError);
  EXPECT_EQ(generator.current, CastRequestID{kMax});  // nothing reused, nothing changed
  try {
    generator.next();
  } catch (const CastError& error) {
    EXPECT_EQ(error.kind(), CastError::Kind::unsupportedFeature);
  }
}

// The generator serializes as an object with the single required key current, written as a full
// 64-bit integer. A string value is not accepted.
TEST(CastRequestIDGeneratorTest, jsonFormRequiresCurrent) {
  const CastRequestIDGenerator generator{CastRequestID{std::numeric_limits<std::int64_t>::max()}};
  EXPECT_EQ(encodeJSONText(generator), R"({"current":9223372036854775807})");
  EXPECT_EQ(decodeJSONText<CastRequestIDGenerator>(encodeJSONText(generator)), generator);
  EXPECT_THROW(decodeJSONText<CastRequestIDGenerator>("{}"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastRequestIDGenerator>(R"({"current":"1"})"), JSONDecodingError);
}

TEST(ConnectRequestTest, encodesExactlyTypeAndEmptyOrigin) {
  // A default ConnectRequest carries type CONNECT and an empty origin object, and nothing else.
  EXPECT_EQ(encode(ConnectRequest{}), R"({"type":"CONNECT","origin":{}})");
}

// Both keys must be present, with type a string and origin an object. The type's value itself is
// not checked, and unknown keys are dropped.
TEST(ConnectRequestTest, decodingNeedsBothKeysButAcceptsAnyType) {
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<ConnectRequest>(R"({"type":"CLOSE","origin":{},"x":1})"),
            (ConnectRequest{"CLOSE", {}}));
  const auto withOrigin =
      CastMessageJSONCodec::decodePayload<ConnectRequest>(R"({"type":"CONNECT","origin":{"a":[1]}})");
  // origin keeps arbitrary nested JSON as given, here an array under key a.
  EXPECT_EQ(withOrigin.origin.at("a"), JSONValue(JSONValue::Array{1}));
  for (const char* bad : {R"({"type":"CONNECT"})", R"({"origin":{}})", R"({"type":"CONNECT","origin":[]})",
                          R"({"type":"CONNECT","origin":null})", R"({"type":1,"origin":{}})"}) {
    EXPECT_THROW(CastMessageJSONCodec::decodePayload<ConnectRequest>(bad), JSONDecodingError) << bad;
  }
}

// Only the exact strings PING and PONG decode. The payload must be an object with a string type,
// and extra keys are ignored.
TEST(HeartbeatMessageTest, pingAndPongOnly) {
  EXPECT_EQ(encode(HeartbeatMessage{HeartbeatType::ping}), R"({"type":"PING"})");
  EXPECT_EQ(encode(HeartbeatMessage{HeartbeatType::pong}), R"({"type":"PONG"})");
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(R"({"type":"PING"})").type, HeartbeatType::ping);
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(R"({"type":"PONG","extra":true})").type,
            HeartbeatType::pong);
  for (const char* bad : {R"({"type":"ping"})", R"({})", R"({"type":1})", R"({"type":null})", "[]", "PING"}) {
    EXPECT_THROW(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(bad), JSONDecodingError) << bad;
  }
  EXPECT_EQ(fromRawValue<HeartbeatType>("PONG"), HeartbeatType::pong);
  EXPECT_EQ(fromRawValue<HeartbeatType>("PONG "), std::nullopt);
}

}  // namespace
}  // namespace beamwright
