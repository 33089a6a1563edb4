/*
 * Checks `CastV2ChannelMessageCodec` in both directions, plus the UTF-8 check it relies on.
 * `encode`'s output is parsed back with the generated protobuf message to inspect the envelope
 * fields. `decodeTransportMessage` is fed hand-built bodies from `ProtoBytes`, so malformed,
 * truncated and out-of-range envelopes can be tried. Every rejection must be a `CastError` of kind
 * `invalidResponse`. Cases whose expected message ends in ": " fix only that prefix, since the
 * decoder supplies the reason after it.
 */
#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/Extensions_Api_CastChannel_CastMessage.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include "Transport/CastV2WireBytes.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace beamwright {
namespace {

using testing::Bytes;
using testing::ProtoBytes;

const CastEndpointID sender("sender-0");
const CastEndpointID receiver("receiver-0");

TEST(CastV2ChannelMessageCodec, textMessageRoundTripsWithItsRoute) {
  // The destination is not the default `receiver-0`, so the round trip shows all three route parts
  // come back as sent.
  const CastMessageRoute route{sender, CastEndpointID("web-42"), CastNamespace::media()};
  const auto body = CastV2ChannelMessageCodec::encode(route, std::string_view(R"({"type":"GET_STATUS"})"));

  Extensions_Api_CastChannel_CastMessage envelope;
  ASSERT_TRUE(envelope.ParseFromArray(body.data(), static_cast<int>(body.size())));
  EXPECT_EQ(envelope.protocol_version(), Extensions_Api_CastChannel_CastMessage::CASTV2_1_0);
  EXPECT_EQ(envelope.payload_type(), Extensions_Api_CastChannel_CastMessage::STRING);
  // A text message carries only the UTF-8 payload field.
  EXPECT_FALSE(envelope.has_payload_binary());

  const auto message = CastV2ChannelMessageCodec::decodeTransportMessage(body);
  EXPECT_EQ(message, (CastV2ChannelMessage{route, CastV2ChannelPayload::utf8(R"({"type":"GET_STATUS"})")}));
}

TEST(CastV2ChannelMessageCodec, binaryMessageRoundTripsIncludingEmptyBytes) {
  // The empty vector shows that a zero-length binary payload still decodes as binary and equals
  // the empty input.
  for (const Bytes& payload : {Bytes{0x00, 0xFF, 0x80, 0x7B}, Bytes{}}) {
    const auto body = CastV2ChannelMessageCodec::encode(
        {sender, receiver, CastNamespace("urn:x-cast:com.example.binary")}, CastV2ChannelPayload::binary(payload));
    const auto message = CastV2ChannelMessageCodec::decodeTransportMessage(body);
    ASSERT_FALSE(message.payload.isUTF8());
    EXPECT_EQ(message.payload.bytes(), payload);
  }
}

struct DecodeCase {
  const char* name;
  Bytes body;
  std::optional<CastV2ChannelPayload> payload;  // set: decodes to this
  const char* errorMessage;                     // else: invalidResponse with this message (prefix when it ends in ": ")
};

// Most bodies start from `ProtoBytes::route()`; the ones that do not leave out or spoil a route
// field on purpose. The successes show four things: an empty text payload decodes, a binary
// message ignores a text field, an unknown field is skipped, and the payload field present must
// match the payload type. Every protobuf-level failure maps to the fixed envelope prefix: a
// missing required field, a type outside its enum, an empty or truncated body, and bad UTF-8 in a
// string.
std::vector<DecodeCase> decodeCases() {
  const std::string decodeFailure = "Failed to decode CastMessage protobuf envelope: ";
  return {
      {"emptyTextPayload", ProtoBytes::route().varint(5, 0).text(6, "").bytes, CastV2ChannelPayload::utf8(""), ""},
      {"textWithoutPayloadUTF8", ProtoBytes::route().varint(5, 0).bytes, std::nullopt,
       "Missing payload_utf8 for STRING CastMessage"},
      {"binaryWithoutPayloadBinary", ProtoBytes::route().varint(5, 1).text(6, "{}").bytes, std::nullopt,
       "Missing payload_binary for BINARY CastMessage"},
      {"binaryIgnoresTextField", ProtoBytes::route().varint(5, 1).text(6, "{}").text(7, "ab").bytes,
       CastV2ChannelPayload::binary({'a', 'b'}), ""},
      {"unknownFieldEightIsIgnored", ProtoBytes::route().varint(5, 0).text(6, "{}").varint(8, 9).bytes,
       CastV2ChannelPayload::utf8("{}"), ""},
      {"missingDestination",
       ProtoBytes().varint(1, 0).text(2, "sender-0").text(4, "urn:x").varint(5, 0).text(6, "{}").bytes, std::nullopt,
       "Failed to decode CastMessage protobuf envelope: "},
      {"payloadTypeOutsideItsEnum", ProtoBytes::route().varint(5, 2).text(6, "{}").bytes, std::nullopt,
       "Failed to decode CastMessage protobuf envelope: "},
      {"emptyBody", Bytes{}, std::nullopt, "Failed to decode CastMessage protobuf envelope: "},
      {"garbage", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, std::nullopt,
       "Failed to decode CastMessage protobuf envelope: "},
      {"truncatedLengthDelimitedField", Bytes{0x12, 0x10, 's', 'e'}, std::nullopt,
       "Failed to decode CastMessage protobuf envelope: "},
      {"truncatedUTF8InPayload", ProtoBytes::route().varint(5, 0).text(6, "caf\xC3").bytes, std::nullopt,
       "Failed to decode CastMessage protobuf envelope: "},
      {"invalidUTF8InNamespace",
       ProtoBytes().varint(1, 0).text(2, "s").text(3, "r").text(4, "urn:\xFF").varint(5, 0).text(6, "{}").bytes,
       std::nullopt, "Failed to decode CastMessage protobuf envelope: "},
  };
}

TEST(CastV2ChannelMessageCodec, decodesOrRejectsEachEnvelope) {
  for (const auto& c : decodeCases()) {
    // Names the failing case in the output, since all cases share one test.
    SCOPED_TRACE(c.name);
    if (c.payload) {
      // Only the payload is compared here; routes are covered by the round-trip test above.
      EXPECT_EQ(CastV2ChannelMessageCodec::decodeTransportMessage(c.body).payload, *c.payload);
      continue;
    }
    try {
      CastV2ChannelMessageCodec::decodeTransportMessage(c.body);
      // Reached only when decoding returned, so a bad envelope that decodes is reported instead of
      // passing.
      ADD_FAILURE() << "decoded a bad envelope";
    } catch (const CastError& error) {
      EXPECT_EQ(error.kind(), CastError::Kind::invalidResponse);
      const std::string expected = c.errorMessage;
      // For a prefix, the message must also go on past it, so an empty reason still fails.
      if (expected.ends_with(": ")) {
        EXPECT_TRUE(error.message().starts_with(expected)) << error.what();
        EXPECT_GT(error.message().size(), expected.size()) << "the reason follows the prefix";
      } else {
        EXPECT_EQ(error.message(), expected);
      }
    }
  }
}

// Encoding validates both the text payload and the route strings: a lone lead byte in the payload
// throws, and so does an invalid byte in the destination.
TEST(CastV2ChannelMessageCodec, refusesToEncodeTextThatIsNotUTF8) {
  EXPECT_THROW(
      CastV2ChannelMessageCodec::encode({sender, receiver, CastNamespace::receiver()}, std::string_view("\xC3")),
      CastError);
  EXPECT_THROW(CastV2ChannelMessageCodec::encode({sender, CastEndpointID("\xFF"), CastNamespace::receiver()},
                                                 std::string_view("{}")),
               CastError);
}

TEST(UTF8Validation, acceptsWellFormedAndRejectsEveryIllFormedSequence) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB", true},  // é € 📻
      {"\xF4\x8F\xBF\xBF", true},                           // U+10FFFF
      {"caf\xC3", false},                                   // truncated 2-byte
      {"\xE2\x82", false},                                  // truncated 3-byte
      {"\xF0\x9F\x93", false},                              // truncated 4-byte
      {"\xC0\xAF", false},                                  // overlong
      {"\xE0\x80\xAF", false},                              // overlong
      {"\xED\xA0\x80", false},                              // surrogate
      {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
      {"\x80", false},                                      // stray continuation
      {"\xC3\x28", false},                                  // bad continuation
  };
  for (const auto& [text, valid] : cases) {
    // Printing through `std::string` escapes the bytes, so a failing case stays readable.
    EXPECT_EQ(isValidUTF8(text), valid) << ::testing::PrintToString(std::string(text));
  }
}

}  // namespace
}  // namespace beamwright
