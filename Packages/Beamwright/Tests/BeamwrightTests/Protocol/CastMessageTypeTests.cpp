/*
 * Pins down the raw string vocabularies of the media, receiver and multizone message types. Lookup
 * by name is exact and scoped to one enum. Every enumerator must map to its raw string and back
 * through fromRawValue, and media types must also do so through JSON encoding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "WireTestPayloads.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastMultizoneMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastReceiverMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

using CastWire::Connection::ConnectRequest;
using HeartbeatMessage = CastWire::Heartbeat::Message;
using HeartbeatType = CastWire::Heartbeat::Message::MessageType;

using testing::encode;

// A name from one vocabulary must not resolve in another, while GET_STATUS is shared by all three.
// Lower case, a trailing space or an unlisted name all give nullopt.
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
  // Walking indices up to the table size and casting them to the enum relies on the enumerators
  // being numbered from zero with no gaps.
  for (std::size_t i = 0; i < RawValueTable<CastMediaMessageType>::values.size(); ++i) {
    const auto type = static_cast<CastMediaMessageType>(i);
    EXPECT_EQ(fromRawValue<CastMediaMessageType>(rawValue(type)), type);
    // Media types also round-trip as JSON strings through the codec.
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
  // Spot checks that multi-word case names become upper snake case on the wire.
  EXPECT_EQ(rawValue(CastMediaMessageType::editTracksInfo), "EDIT_TRACKS_INFO");
  EXPECT_EQ(rawValue(CastReceiverMessageType::getAppAvailability), "GET_APP_AVAILABILITY");
  // JSON decoding of an unknown name throws JSONDecodingError instead of producing nullopt.
  EXPECT_THROW(decodeJSONText<CastMediaMessageType>(R"("media_status")"), JSONDecodingError);
}

}  // namespace
}  // namespace beamwright
