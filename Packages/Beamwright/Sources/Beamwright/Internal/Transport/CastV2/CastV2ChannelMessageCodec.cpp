#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"

#include "Beamwright/Internal/Support/UTF8Validation.hpp"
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
void silenceProtobufLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

[[noreturn]] void failEncode(const std::string& reason)
{
    throw CastError::invalidResponse("Failed to encode CastMessage protobuf envelope: " + reason);
}

[[noreturn]] void failDecode(const std::string& reason)
{
    throw CastError::invalidResponse("Failed to decode CastMessage protobuf envelope: " + reason);
}

Envelope makeBaseProtoMessage(
    const CastEndpointID& sourceID, const CastEndpointID& destinationID, const CastNamespace& channelNamespace)
{
    const std::pair<const char*, const std::string*> fields[] = {{"source_id", &sourceID.rawValue()},
        {"destination_id", &destinationID.rawValue()}, {"namespace", &channelNamespace.rawValue()}};
    for (const auto& [name, text] : fields) {
        if (!isValidUTF8(*text)) {
            failEncode(std::string("invalid UTF-8 in ") + name);
        }
    }
    Envelope message;
    message.set_protocol_version(Envelope::CASTV2_1_0);
    message.set_source_id(sourceID.rawValue());
    message.set_destination_id(destinationID.rawValue());
    message.set_namespace_(channelNamespace.rawValue());
    return message;
}

std::vector<std::uint8_t> serialize(const Envelope& message)
{
    silenceProtobufLogging();
    if (!message.IsInitialized()) {
        failEncode("missing required fields: " + message.InitializationErrorString());
    }
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        failEncode("message of " + std::to_string(size) + " bytes exceeds the 2 GiB protobuf limit");
    }
    std::vector<std::uint8_t> body(size);
    if (!message.SerializeToArray(body.data(), static_cast<int>(size))) {
        failEncode("serialization failed");
    }
    return body;
}

} // namespace

std::vector<std::uint8_t> encode(const CastEndpointID& sourceID, const CastEndpointID& destinationID,
    const CastNamespace& channelNamespace, std::string_view payloadUTF8)
{
    if (!isValidUTF8(payloadUTF8)) {
        failEncode("invalid UTF-8 in payload_utf8");
    }
    auto message = makeBaseProtoMessage(sourceID, destinationID, channelNamespace);
    message.set_payload_type(Envelope::STRING);
    message.set_payload_utf8(std::string(payloadUTF8));
    return serialize(message);
}

std::vector<std::uint8_t> encode(const CastEndpointID& sourceID, const CastEndpointID& destinationID,
    const CastNamespace& channelNamespace, std::span<const std::uint8_t> payloadBinary)
{
    auto message = makeBaseProtoMessage(sourceID, destinationID, channelNamespace);
    message.set_payload_type(Envelope::BINARY);
    message.set_payload_binary(payloadBinary.data(), payloadBinary.size());
    return serialize(message);
}

CastV2ChannelMessage decodeTransportMessage(std::span<const std::uint8_t> body)
{
    silenceProtobufLogging();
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
    const std::pair<const char*, const std::string*> fields[] = {{"source_id", &message.source_id()},
        {"destination_id", &message.destination_id()}, {"namespace", &message.namespace_()}};
    for (const auto& [name, text] : fields) {
        if (!isValidUTF8(*text)) {
            failDecode(std::string("invalid UTF-8 in ") + name);
        }
    }

    CastV2ChannelMessage result {CastEndpointID(message.source_id()), CastEndpointID(message.destination_id()),
        CastNamespace(message.namespace_()), CastV2ChannelPayload {}};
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
        result.payload = CastV2ChannelPayload::utf8(std::move(*message.mutable_payload_utf8()));
    }
    return result;
}

} // namespace beamwright::CastV2ChannelMessageCodec
