#pragma once
// CastV2ChannelMessageCodec: a route and a payload to a frame body (one
// serialized CastMessage), and a frame body back. Stateless; throws CastError.
//
// Text fields must be UTF-8 both ways: a body whose source, destination,
// namespace or text payload is not valid UTF-8 fails to decode like any other
// malformed envelope, and such text is refused when encoding.

#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessage.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace beamwright::CastV2ChannelMessageCodec {

// Failure: CastError::invalidResponse("Failed to encode CastMessage protobuf envelope: <reason>").
std::vector<std::uint8_t> encode(const CastMessageRoute& route, std::string_view payloadUTF8);
std::vector<std::uint8_t> encode(const CastMessageRoute& route, std::span<const std::uint8_t> payloadBinary);
std::vector<std::uint8_t> encode(const CastMessageRoute& route, const CastV2ChannelPayload& payload);

// Failures: CastError::invalidResponse("Failed to decode CastMessage protobuf envelope: <reason>"),
// "Missing payload_utf8 for STRING CastMessage" or "Missing payload_binary for BINARY CastMessage".
CastV2ChannelMessage decodeTransportMessage(std::span<const std::uint8_t> body);

}  // namespace beamwright::CastV2ChannelMessageCodec
