/*
 * Tests the counter that issues request IDs. It hands out consecutive values starting after its
 * stored current value, and refuses to go past the 64-bit maximum. Its state serializes as a
 * one-key JSON object, which lets a generator be rebuilt from a saved value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "WireTestPayloads.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

using CastWire::Connection::ConnectRequest;
using HeartbeatMessage = CastWire::Heartbeat::Message;
using HeartbeatType = CastWire::Heartbeat::Message::MessageType;

using testing::encode;

// The default state is 0, so the first next() yields 1. A generator resumed at 41 continues with
// 42 and records it as current.
TEST(CastRequestIDGeneratorTest, countsUpFromOneWithoutGaps) {
  CastRequestIDGenerator generator;
  EXPECT_EQ(generator.next(), CastRequestID{1});
  EXPECT_EQ(generator.next(), CastRequestID{2});
  EXPECT_EQ(generator.current, CastRequestID{2});

  CastRequestIDGenerator resumed{CastRequestID{41}};
  EXPECT_EQ(resumed.next(), CastRequestID{42});
  EXPECT_EQ(resumed.current, CastRequestID{42});
}

// At the int64 maximum, the call throws CastError with kind unsupportedFeature and leaves current
// at the maximum, so no ID is handed out twice.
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

// The maximum is written as a full integer. Decoding requires current and rejects it when it is a
// string.
TEST(CastRequestIDGeneratorTest, jsonFormRequiresCurrent) {
  const CastRequestIDGenerator generator{CastRequestID{std::numeric_limits<std::int64_t>::max()}};
  EXPECT_EQ(encodeJSONText(generator), R"({"current":9223372036854775807})");
  EXPECT_EQ(decodeJSONText<CastRequestIDGenerator>(encodeJSONText(generator)), generator);
  EXPECT_THROW(decodeJSONText<CastRequestIDGenerator>("{}"), JSONDecodingError);
  EXPECT_THROW(decodeJSONText<CastRequestIDGenerator>(R"({"current":"1"})"), JSONDecodingError);
}

}  // namespace
}  // namespace beamwright
