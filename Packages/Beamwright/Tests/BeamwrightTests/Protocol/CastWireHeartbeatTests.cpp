/*
 * Checks that heartbeat payloads carry only a PING or PONG type, encoded as a one-key object.
 * Decoding accepts either value and ignores extra keys. It throws JSONDecodingError for a
 * lower-case name, for a missing, numeric or null type, or for text that is not a JSON object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "WireTestPayloads.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

using CastWire::Connection::ConnectRequest;
using HeartbeatMessage = CastWire::Heartbeat::Message;
using HeartbeatType = CastWire::Heartbeat::Message::MessageType;

using testing::encode;

TEST(HeartbeatMessageTest, pingAndPongOnly) {
  EXPECT_EQ(encode(HeartbeatMessage{HeartbeatType::ping}), R"({"type":"PING"})");
  EXPECT_EQ(encode(HeartbeatMessage{HeartbeatType::pong}), R"({"type":"PONG"})");
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(R"({"type":"PING"})").type, HeartbeatType::ping);
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(R"({"type":"PONG","extra":true})").type,
            HeartbeatType::pong);
  for (const char* bad : {R"({"type":"ping"})", R"({})", R"({"type":1})", R"({"type":null})", "[]", "PING"}) {
    EXPECT_THROW(CastMessageJSONCodec::decodePayload<HeartbeatMessage>(bad), JSONDecodingError) << bad;
  }
  // Raw lookup is exact, so a trailing space gives nullopt.
  EXPECT_EQ(fromRawValue<HeartbeatType>("PONG"), HeartbeatType::pong);
  EXPECT_EQ(fromRawValue<HeartbeatType>("PONG "), std::nullopt);
}

}  // namespace
}  // namespace beamwright
