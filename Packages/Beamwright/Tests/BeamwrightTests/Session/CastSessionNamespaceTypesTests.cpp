/*
 * Checks the JSON forms and payload decoding of the session's namespace types through the shared
 * encodesTo, roundTrips and failsToDecode helpers. Tokens encode as an object holding their UUID
 * under rawValue in upper case. A namespace target is an object with exactly one recognised case
 * key, and only the transport case reads its body. Namespace messages and events turn their
 * payload into a JSON object on request: arrays are refused, and for events so are bytes that are
 * not UTF-8.
 */
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Public/Core/CastError.hpp"
#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

namespace beamwright {
namespace {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using Types = CastSessionTypes;

TEST(CastSessionNamespaceTypes, tokensAndTargetsHaveTheirOwnForms) {
  const auto uuid = boost::uuids::string_generator()("6f1c3b2a-0d4e-4f5a-9b8c-7d6e5f4a3b2c");
  // Both token types are built from one UUID, so their raw values match while the types stay
  // distinct.
  const Types::NamespaceHandlerToken handler{uuid};
  const Types::ControllerToken controller{uuid};
  EXPECT_EQ(handler.rawValue, controller.rawValue);
  EXPECT_TRUE(encodesTo(handler, R"({"rawValue":"6F1C3B2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C"})"));
  EXPECT_TRUE(roundTrips(controller));
  // A bare UUID string is refused because the rawValue wrapper object is required.
  EXPECT_TRUE(failsToDecode<Types::ControllerToken>(R"("6F1C3B2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C")"));
  // The wrapper alone is not enough: rawValue must also parse as a UUID.
  EXPECT_TRUE(failsToDecode<Types::ControllerToken>(R"({"rawValue":"not-a-uuid"})"));
  EXPECT_EQ(std::hash<Types::NamespaceHandlerToken>{}(handler), std::hash<Types::NamespaceHandlerToken>{}(handler));

  using Target = Types::NamespaceTarget;
  EXPECT_EQ(decodeJSONText<Target>(R"({"platform":{}})"), Target::platform());
  // An unrecognised extra key is ignored. Only case keys count toward the one-key rule that the
  // loop below checks.
  EXPECT_EQ(decodeJSONText<Target>(R"({"platform":{},"x":1})"), Target::platform());
  // A case without an associated value ignores whatever its body object holds.
  EXPECT_EQ(decodeJSONText<Target>(R"({"currentApplication":{"ignored":true}})"), Target::currentApplication());
  const auto transport = Target::transport(CastTransportID("web-3"));
  // The transport ID sits under "_0" inside the case body.
  EXPECT_TRUE(encodesTo(transport, R"({"transport":{"_0":"web-3"}})"));
  EXPECT_TRUE(roundTrips(transport));
  // Having no case key and having two case keys fail the same way, as a typeMismatch with the same
  // description.
  for (const char* bad : {"{}", R"({"platform":{},"currentApplication":{}})"}) {
    try {
      decodeJSONText<Target>(bad);
      ADD_FAILURE() << bad;
    } catch (const JSONDecodingError& error) {
      EXPECT_EQ(error.kind(), JSONDecodingError::Kind::typeMismatch);
      EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
    }
  }
  // A transport body without its "_0" value is refused, and so is a case body that is not an
  // object.
  EXPECT_TRUE(failsToDecode<Target>(R"({"transport":{}})"));
  EXPECT_TRUE(failsToDecode<Target>(R"({"platform":true})"));
}

TEST(CastSessionNamespaceTypes, namespaceMessagesAndEventsDecodeTheirPayloads) {
  const Types::NamespaceMessage message{CastNamespace("urn:x-cast:com.example"), "receiver-0", "sender-0",
                                        R"({"type":"PONG"})"};
  // jsonObject parses payloadUTF8, which here is a one-key object.
  EXPECT_EQ(message.jsonObject().size(), 1u);
  EXPECT_TRUE(encodesTo(message, R"({"namespace":"urn:x-cast:com.example","sourceID":"receiver-0",
      "destinationID":"sender-0","payloadUTF8":"{\"type\":\"PONG\"}"})"));
  EXPECT_TRUE(roundTrips(message));
  // The payload is valid JSON but an array rather than an object, so jsonObject throws
  // JSONDecodingError.
  Types::NamespaceMessage array = message;
  array.payloadUTF8 = "[1,2]";
  EXPECT_THROW(array.jsonObject(), JSONDecodingError);

  const std::string json = R"({"a":[1,true]})";
  const Types::NamespaceEvent text{CastNamespace("urn:x"), "r", "s", Types::NamespacePayload::utf8(json)};
  const Types::NamespaceEvent binary{CastNamespace("urn:x"), "r", "s",
                                     Types::NamespacePayload::binary({json.begin(), json.end()})};
  // The same bytes are carried once as text and once as binary. The events differ, each accessor
  // gives nullopt for the other form, and both still decode to the same object.
  EXPECT_NE(text, binary);
  EXPECT_EQ(text.payloadBinary(), std::nullopt);
  EXPECT_EQ(binary.payloadUTF8(), std::nullopt);
  EXPECT_EQ(text.jsonObject(), binary.jsonObject());

  // Bytes that are not valid UTF-8 fail with a CastError of unsupportedFeature, not with a JSON
  // decoding error.
  const Types::NamespaceEvent notUTF8{CastNamespace("urn:x"), "r", "s", Types::NamespacePayload::binary({0xFF, 0xFE})};
  try {
    notUTF8.jsonObject();
    ADD_FAILURE();
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::unsupportedFeature("Cannot decode non-UTF8 binary namespace payload as JSON"));
  }
}

}  // namespace
}  // namespace beamwright
