/*
 * Converts between a route plus a payload and the bytes of one serialized CastMessage protobuf
 * envelope. Encoding checks the UTF-8 of the route and of any text payload, fills in the version
 * and route, sets the payload type and field, and serializes after checking required fields and
 * size. Decoding parses partially, then checks required fields, the route's UTF-8 and that the
 * payload field matches the payload type. Every failure throws CastError::invalidResponse, and
 * protobuf logging is silenced before any parse or serialize.
 */
#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"

#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"
#include "Beamwright/Internal/Transport/CastV2/Extensions_Api_CastChannel_CastMessage.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <google/protobuf/stubs/logging.h>

#include <limits>
#include <mutex>
#include <string>

namespace beamwright::CastV2ChannelMessageCodec {

namespace {

using Envelope = Extensions_Api_CastChannel_CastMessage;

// Malformed peer input must not reach stderr through protobuf's default log handler.
void silenceProtobufLogging() {
  // call_once makes the handler change happen only once, even when the first codec calls race on
  // several threads.
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

[[noreturn]] void failEncode(const std::string& reason) {
  throw CastError::invalidResponse("Failed to encode CastMessage protobuf envelope: " + reason);
}

[[noreturn]] void failDecode(const std::string& reason) {
  throw CastError::invalidResponse("Failed to decode CastMessage protobuf envelope: " + reason);
}

// The name of the first route field that is not valid UTF-8, if any.
const char* invalidRouteField(const std::string& source, const std::string& destination, const std::string& channel) {
  // The fields are checked in the order source, destination, namespace, and only the first bad one
  // is named in the error.
  if (!isValidUTF8(source)) {
    return "source_id";
  }
  if (!isValidUTF8(destination)) {
    return "destination_id";
  }
  if (!isValidUTF8(channel)) {
    return "namespace";
  }
  return nullptr;
}

Envelope makeBaseProtoMessage(const CastMessageRoute& route) {
  if (const char* field =
          invalidRouteField(route.sourceID.rawValue(), route.destinationID.rawValue(), route.namespace_.rawValue())) {
    failEncode(std::string("invalid UTF-8 in ") + field);
  }
  Envelope message;
  // Every envelope this codec builds carries the same protocol version.
  message.set_protocol_version(Envelope::CASTV2_1_0);
  message.set_source_id(route.sourceID.rawValue());
  message.set_destination_id(route.destinationID.rawValue());
  message.set_namespace_(route.namespace_.rawValue());
  return message;
}

std::vector<std::uint8_t> serialize(const Envelope& message) {
  silenceProtobufLogging();
  // Missing required fields are reported by name here, before any serialization is attempted.
  if (!message.IsInitialized()) {
    failEncode("missing required fields: " + message.InitializationErrorString());
  }
  const std::size_t size = message.ByteSizeLong();
  // SerializeToArray takes an int size, so a body above INT_MAX bytes cannot be written; a size of
  // 2147483648 is refused.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    failEncode("message of " + std::to_string(size) + " bytes exceeds the 2 GiB protobuf limit");
  }
  // The buffer has exactly ByteSizeLong bytes, so serialization fills it in place without growing
  // it.
  std::vector<std::uint8_t> body(size);
  if (!message.SerializeToArray(body.data(), static_cast<int>(size))) {
    failEncode("serialization failed");
  }
  return body;
}

}  // namespace

std::vector<std::uint8_t> encode(const CastMessageRoute& route, std::string_view payloadUTF8) {
  if (!isValidUTF8(payloadUTF8)) {
    failEncode("invalid UTF-8 in payload_utf8");
  }
  auto message = makeBaseProtoMessage(route);
  message.set_payload_type(Envelope::STRING);
  message.set_payload_utf8(std::string(payloadUTF8));
  return serialize(message);
}

// Binary payloads are copied as they are; only the route is checked for UTF-8.
std::vector<std::uint8_t> encode(const CastMessageRoute& route, std::span<const std::uint8_t> payloadBinary) {
  auto message = makeBaseProtoMessage(route);
  message.set_payload_type(Envelope::BINARY);
  message.set_payload_binary(payloadBinary.data(), payloadBinary.size());
  return serialize(message);
}

std::vector<std::uint8_t> encode(const CastMessageRoute& route, const CastV2ChannelPayload& payload) {
  // The variant's active case picks the overload: text goes as a string_view, bytes go as a span.
  return payload.isUTF8() ? encode(route, std::string_view(payload.text()))
                          : encode(route, std::span<const std::uint8_t>(payload.bytes()));
}

CastV2ChannelMessage decodeTransportMessage(std::span<const std::uint8_t> body) {
  silenceProtobufLogging();
  // ParsePartialFromArray also takes an int length, so larger bodies are refused before parsing.
  if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    failDecode("body too large");
  }
  Envelope message;
  // Partial parse, then our own required-field check: the non-partial parse
  // would log the missing fields itself.
  if (!message.ParsePartialFromArray(body.data(), static_cast<int>(body.size()))) {
    failDecode("malformed protobuf data");
  }
  if (!message.IsInitialized()) {
    failDecode("missing required fields: " + message.InitializationErrorString());
  }
  if (const char* field = invalidRouteField(message.source_id(), message.destination_id(), message.namespace_())) {
    failDecode(std::string("invalid UTF-8 in ") + field);
  }

  CastV2ChannelMessage result{{CastEndpointID(message.source_id()), CastEndpointID(message.destination_id()),
                               CastNamespace(message.namespace_())},
                              CastV2ChannelPayload{}};
  // Any payload type other than BINARY, STRING included, is decoded as text and must carry
  // payload_utf8.
  if (message.payload_type() == Envelope::BINARY) {
    if (!message.has_payload_binary()) {
      throw CastError::invalidResponse("Missing payload_binary for BINARY CastMessage");
    }
    const auto& bytes = message.payload_binary();
    result.payload = CastV2ChannelPayload::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } else {
    if (!message.has_payload_utf8()) {
      throw CastError::invalidResponse("Missing payload_utf8 for STRING CastMessage");
    }
    if (!isValidUTF8(message.payload_utf8())) {
      failDecode("invalid UTF-8 in payload_utf8");
    }
    // The parsed string is moved out of the envelope rather than copied, since the envelope is
    // discarded on return.
    result.payload = CastV2ChannelPayload::utf8(std::move(*message.mutable_payload_utf8()));
  }
  return result;
}

}  // namespace beamwright::CastV2ChannelMessageCodec
