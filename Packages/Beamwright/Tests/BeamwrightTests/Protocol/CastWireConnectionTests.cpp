/*
 * Checks the JSON form of the CONNECT request. Encoding a default request gives exactly a CONNECT
 * type and an empty origin object. Decoding demands both keys with the right JSON types, but
 * accepts any type string and ignores unknown keys.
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

TEST(ConnectRequestTest, encodesExactlyTypeAndEmptyOrigin) {
  EXPECT_EQ(encode(ConnectRequest{}), R"({"type":"CONNECT","origin":{}})");
}

TEST(ConnectRequestTest, decodingNeedsBothKeysButAcceptsAnyType) {
  EXPECT_EQ(CastMessageJSONCodec::decodePayload<ConnectRequest>(R"({"type":"CLOSE","origin":{},"x":1})"),
            (ConnectRequest{"CLOSE", {}}));
  const auto withOrigin =
      CastMessageJSONCodec::decodePayload<ConnectRequest>(R"({"type":"CONNECT","origin":{"a":[1]}})");
  // origin keeps nested values as given, here an array under key a.
  EXPECT_EQ(withOrigin.origin.at("a"), JSONValue(JSONValue::Array{1}));
  // origin must be an object: an array or null fails, as does a missing key or a numeric type.
  for (const char* bad : {R"({"type":"CONNECT"})", R"({"origin":{}})", R"({"type":"CONNECT","origin":[]})",
                          R"({"type":"CONNECT","origin":null})", R"({"type":1,"origin":{}})"}) {
    EXPECT_THROW(CastMessageJSONCodec::decodePayload<ConnectRequest>(bad), JSONDecodingError) << bad;
  }
}

}  // namespace
}  // namespace beamwright
