/*
 * Checks the JSON forms of the session value types: configuration and policy coding, enumerations
 * as their raw text, observability event equality, token and namespace-target shapes, and how
 * namespace messages and events turn their payloads into JSON objects. Each test encodes,
 * round-trips or decodes through decodeJSONText and the JSONExpectations helpers, and checks that
 * malformed input is refused.
 */
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

namespace beamwright {
namespace {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using Types = CastSessionTypes;

// The default policy's encoding, with maxAttempts and networkPathWaitTimeout left out because both
// are absent.
const char* kPolicy = R"({"backoffStrategy":"exponential","initialDelay":1,"maxDelay":30,"multiplier":2,
    "jitterFactor":0.2,"waitsForReachableNetworkPath":true})";

TEST(CastSessionJSON, configurationRoundTripsAndLeavesOutAbsentPolicyFields) {
  const auto configuration =
      Types::Configuration::make(10, 10, 5, true, 1, std::nullopt, Types::StateRestorationPolicy::receiverAndMedia);
  EXPECT_TRUE(encodesTo(configuration.reconnectPolicy, kPolicy));
  EXPECT_TRUE(roundTrips(configuration));
  EXPECT_TRUE(
      roundTrips(Types::Configuration::make(1, 2, 3, false, 4, Types::ReconnectPolicy::fixed(2.5, 0.1, 3, false, 7.5),
                                            Types::StateRestorationPolicy::receiverOnly)));

  // A decoded policy is not normalised, and the retry delay is kept even where it differs.
  const auto decoded = decodeJSONText<Types::Configuration>(
      R"({"connectTimeout":10,"commandTimeout":10,"heartbeatInterval":5,"autoReconnect":true,"reconnectRetryDelay":9,
          "stateRestorationPolicy":"receiverOnly","reconnectPolicy":{"backoffStrategy":"fixed","initialDelay":-1,
          "maxDelay":3,"multiplier":0.5,"jitterFactor":4,"waitsForReachableNetworkPath":false,"maxAttempts":null}})");
  // A decoded configuration keeps its own retry delay of 9, plus the policy's unclamped jitter of
  // 4 and delay of −1. A null maxAttempts reads as absent, and retryDelay still floors the result
  // at 0.
  EXPECT_EQ(decoded.reconnectRetryDelay, 9);
  EXPECT_EQ(decoded.reconnectPolicy.jitterFactor, 4);
  EXPECT_EQ(decoded.reconnectPolicy.initialDelay, -1);
  EXPECT_EQ(decoded.reconnectPolicy.maxAttempts, std::nullopt);
  EXPECT_EQ(decoded.reconnectPolicy.retryDelay(1, 0), 0);

  // Each of these fails to decode: a missing waitsForReachableNetworkPath, an unknown strategy,
  // and a number sent as a string.
  for (const char* bad : {
           R"({"backoffStrategy":"exponential","initialDelay":1,"maxDelay":30,"multiplier":2,"jitterFactor":0.2})",
           R"({"backoffStrategy":"linear","initialDelay":1,"maxDelay":30,"multiplier":2,"jitterFactor":0.2,
               "waitsForReachableNetworkPath":true})",
           R"({"backoffStrategy":"exponential","initialDelay":"1","maxDelay":30,"multiplier":2,"jitterFactor":0.2,
               "waitsForReachableNetworkPath":true})",
       }) {
    EXPECT_TRUE(failsToDecode<Types::ReconnectPolicy>(bad)) << bad;
  }
}

TEST(CastSessionJSON, enumerationsCodeAsTheirRawText) {
  EXPECT_EQ(decodeJSONText<Types::DisconnectReason>(R"("networkError")"), Types::DisconnectReason::networkError);
  EXPECT_TRUE(encodesTo(Types::DisconnectReason::remoteClosed, R"("remoteClosed")"));
  // Only the exact raw text decodes; an unknown name or a bare number is refused.
  EXPECT_TRUE(failsToDecode<Types::DisconnectReason>(R"("closed")"));
  EXPECT_TRUE(failsToDecode<Types::DisconnectReason>("1"));

  EXPECT_EQ(decodeJSONText<Types::LogEvent::Level>(R"("error")"), Types::LogEvent::Level::error);
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("warning"), Types::LogEvent::Level::warning);
  // Matching is case-sensitive and accepts no abbreviation.
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("Warning"), std::nullopt);
  EXPECT_EQ(fromRawValue<Types::LogEvent::Level>("warn"), std::nullopt);
  EXPECT_EQ(fromRawValue<Types::TraceEvent::Phase>("end"), Types::TraceEvent::Phase::end);
  EXPECT_EQ(fromRawValue<Types::TraceEvent::Phase>("End"), std::nullopt);
  EXPECT_TRUE(failsToDecode<Types::TraceEvent::Phase>(R"("middle")"));
  EXPECT_TRUE(failsToDecode<Types::StateRestorationPolicy>(R"("everything")"));
}

TEST(CastSessionJSON, observabilityEventsCompareByContent) {
  // disabled() sets none of the three callbacks.
  EXPECT_FALSE(Types::Observability::disabled().onLog);
  EXPECT_FALSE(Types::Observability::disabled().onMetric);
  EXPECT_FALSE(Types::Observability::disabled().onTrace);

  const auto at = std::chrono::system_clock::time_point{} + std::chrono::seconds{100};
  Types::LogEvent a{Types::LogEvent::Level::warning, "inbound_event_ignored", "Ignored", {}, at};
  a.metadata.emplace("namespace", "urn:x");
  a.metadata.emplace("error", "disconnected");
  // The same metadata inserted in the opposite order still compares equal, so insertion order does
  // not matter; a timestamp one nanosecond later does.
  Types::LogEvent b{Types::LogEvent::Level::warning, "inbound_event_ignored", "Ignored", {}, at};
  b.metadata.emplace("error", "disconnected");
  b.metadata.emplace("namespace", "urn:x");
  EXPECT_EQ(a, b);
  b.timestamp += std::chrono::nanoseconds{1};
  EXPECT_NE(a, b);

  // An empty name and unit are accepted as given.
  const Types::MetricEvent metric{"", 1.0, "", {}, at};
  EXPECT_EQ(metric.value, 1.0);
  EXPECT_EQ(metric.unit, "");
}

TEST(CastSessionJSON, tokensAndTargetsHaveTheirOwnForms) {
  const auto uuid = boost::uuids::string_generator()("6f1c3b2a-0d4e-4f5a-9b8c-7d6e5f4a3b2c");
  const Types::NamespaceHandlerToken handler{uuid};
  const Types::ControllerToken controller{uuid};
  EXPECT_EQ(handler.rawValue, controller.rawValue);
  // Tokens encode as an object holding the UUID in upper case under rawValue. A bare string, or a
  // value that is not a UUID, is refused.
  EXPECT_TRUE(encodesTo(handler, R"({"rawValue":"6F1C3B2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C"})"));
  EXPECT_TRUE(roundTrips(controller));
  EXPECT_TRUE(failsToDecode<Types::ControllerToken>(R"("6F1C3B2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C")"));
  EXPECT_TRUE(failsToDecode<Types::ControllerToken>(R"({"rawValue":"not-a-uuid"})"));
  EXPECT_EQ(std::hash<Types::NamespaceHandlerToken>{}(handler), std::hash<Types::NamespaceHandlerToken>{}(handler));

  using Target = Types::NamespaceTarget;
  // A target is an object whose single recognised key names the case. Keys beside it, and the
  // contents of the object under platform or currentApplication, are ignored.
  EXPECT_EQ(decodeJSONText<Target>(R"({"platform":{}})"), Target::platform());
  EXPECT_EQ(decodeJSONText<Target>(R"({"platform":{},"x":1})"), Target::platform());
  EXPECT_EQ(decodeJSONText<Target>(R"({"currentApplication":{"ignored":true}})"), Target::currentApplication());
  const auto transport = Target::transport(CastTransportID("web-3"));
  // The transport case wraps its ID under the key _0.
  EXPECT_TRUE(encodesTo(transport, R"({"transport":{"_0":"web-3"}})"));
  EXPECT_TRUE(roundTrips(transport));
  // No recognised key, or two of them, fails with a type-mismatch error and its fixed message.
  for (const char* bad : {"{}", R"({"platform":{},"currentApplication":{}})"}) {
    try {
      decodeJSONText<Target>(bad);
      ADD_FAILURE() << bad;
    } catch (const JSONDecodingError& error) {
      EXPECT_EQ(error.kind(), JSONDecodingError::Kind::typeMismatch);
      EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
    }
  }
  // The transport case needs its _0 value, and a case's value must be an object.
  EXPECT_TRUE(failsToDecode<Target>(R"({"transport":{}})"));
  EXPECT_TRUE(failsToDecode<Target>(R"({"platform":true})"));
}

TEST(CastSessionJSON, namespaceMessagesAndEventsDecodeTheirPayloads) {
  const Types::NamespaceMessage message{CastNamespace("urn:x-cast:com.example"), "receiver-0", "sender-0",
                                        R"({"type":"PONG"})"};
  // jsonObject parses payloadUTF8; the PONG object has one key.
  EXPECT_EQ(message.jsonObject().size(), 1u);
  EXPECT_TRUE(encodesTo(message, R"({"namespace":"urn:x-cast:com.example","sourceID":"receiver-0",
      "destinationID":"sender-0","payloadUTF8":"{\"type\":\"PONG\"}"})"));
  EXPECT_TRUE(roundTrips(message));
  Types::NamespaceMessage array = message;
  array.payloadUTF8 = "[1,2]";
  // A payload that parses but is not an object throws JSONDecodingError.
  EXPECT_THROW(array.jsonObject(), JSONDecodingError);

  const std::string json = R"({"a":[1,true]})";
  const Types::NamespaceEvent text{CastNamespace("urn:x"), "r", "s", Types::NamespacePayload::utf8(json)};
  const Types::NamespaceEvent binary{CastNamespace("urn:x"), "r", "s",
                                     Types::NamespacePayload::binary({json.begin(), json.end()})};
  // Text and binary payloads with the same bytes make unequal events, and each accessor returns
  // nullopt for the other kind. Both still parse to the same JSON object.
  EXPECT_NE(text, binary);
  EXPECT_EQ(text.payloadBinary(), std::nullopt);
  EXPECT_EQ(binary.payloadUTF8(), std::nullopt);
  EXPECT_EQ(text.jsonObject(), binary.jsonObject());

  // Binary bytes that are not valid UTF-8 make jsonObject throw CastError::unsupportedFeature
  // rather than a decoding error.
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
