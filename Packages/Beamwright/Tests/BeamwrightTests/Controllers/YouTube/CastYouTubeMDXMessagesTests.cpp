/*
 * Tests how YouTube MDX namespace messages are read and written. An mdxSessionStatus event is
 * parsed into a SessionStatus, and a start time in seconds is formatted as text. The tests also
 * cover the status request payload and the JSON coding of SessionStatus, QuickPlayRequest and the
 * launch policy enum. mdxEvent wraps a JSON string in a text event on the MDX namespace, so the
 * parse cases differ only in payload or namespace.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXMessages.hpp"

#include "Support/JSONExpectations.hpp"

#include "Beamwright/Public/Controllers/PlugIns/CastAppControllerLaunchPolicy.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace beamwright {
namespace {

using NamespaceEvent = CastSessionTypes::NamespaceEvent;
using Payload = CastSessionTypes::NamespacePayload;
using SessionStatus = CastYouTubeControllerTypes::SessionStatus;

NamespaceEvent mdxEvent(std::string json) {
  return NamespaceEvent{CastNamespace::youtubeMDX(), "web-5", "sender-0", Payload::utf8(std::move(json))};
}

TEST(CastYouTubeMDXMessages, onlyAnMdxSessionStatusWithDataObjectIsAStatus) {
  // A status needs type mdxSessionStatus and an object under data. The screen id is kept when it
  // is a string, even an empty one, and is nullopt when absent or of another type. A non-object
  // data, a missing type, another type, a non-object payload, non-JSON text, non-UTF-8 binary and
  // another namespace all give no status.
  const std::pair<NamespaceEvent, std::optional<SessionStatus>> cases[] = {
      {mdxEvent(R"({"type":"mdxSessionStatus","data":{"screenId":"scr-1","deviceId":"d"}})"), SessionStatus{"scr-1"}},
      {mdxEvent(R"({"type":"mdxSessionStatus","data":{"screenId":""}})"), SessionStatus{""}},
      // A status without a usable screen id still ends a refresh.
      {mdxEvent(R"({"type":"mdxSessionStatus","data":{}})"), SessionStatus{std::nullopt}},
      {mdxEvent(R"({"type":"mdxSessionStatus","data":{"screenId":7}})"), SessionStatus{std::nullopt}},
      {mdxEvent(R"({"type":"mdxSessionStatus","data":"scr-1"})"), std::nullopt},
      {mdxEvent(R"({"type":"mdxSessionStatus"})"), std::nullopt},
      {mdxEvent(R"({"type":"loungeStatus","data":{"screenId":"scr-1"}})"), std::nullopt},
      {mdxEvent(R"({"data":{"screenId":"scr-1"}})"), std::nullopt},
      {mdxEvent(R"(["mdxSessionStatus"])"), std::nullopt},
      {mdxEvent("not json"), std::nullopt},
      {NamespaceEvent{CastNamespace::youtubeMDX(), "web-5", "sender-0", Payload::binary({0xFF, 0xFE})}, std::nullopt},
      {NamespaceEvent{CastNamespace("urn:x-cast:com.example.other"), "web-5", "sender-0",
                      Payload::utf8(R"({"type":"mdxSessionStatus","data":{"screenId":"scr-1"}})")},
       std::nullopt},
  };
  for (const auto& [event, status] : cases) {
    // payloadUTF8 is nullopt for the non-UTF-8 binary case, so the trace prints a placeholder
    // instead.
    EXPECT_EQ(parseSessionStatus(event), status) << event.payloadUTF8().value_or("<binary>");
  }
  // Binary bytes that are UTF-8 JSON read like text.
  const std::string json = R"({"type":"mdxSessionStatus","data":{"screenId":"bin"}})";
  const NamespaceEvent binary{CastNamespace::youtubeMDX(), "web-5", "sender-0",
                              Payload::binary(std::vector<std::uint8_t>(json.begin(), json.end()))};
  EXPECT_EQ(parseSessionStatus(binary), SessionStatus{"bin"});
}

TEST(CastYouTubeMDXMessages, startTimeTexts) {
  // Negative, NaN, infinite and zero values all give "0". Whole numbers print without a decimal
  // point, fractions print as 12.5, 0.25 or 0.1, and 0.00005 switches to exponent form.
  // 9007199254740993 is not representable as a double, so the literal already holds
  // 9007199254740992.
  const std::pair<double, const char*> cases[] = {
      {-5, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-0.0, "0"},
      {0, "0"},
      {90, "90"},
      {90.0, "90"},
      {12.5, "12.5"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00005, "5e-05"},
      {1234567.125, "1234567.125"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(youtubeSecondsString(seconds), text) << seconds;
  }
}

TEST(CastYouTubeMDXMessages, statusRequestAndValueCoding) {
  // The request payload is exactly one field, type with value getMdxSessionStatus.
  EXPECT_EQ(JSONValue(youtubeSessionStatusRequestPayload()),
            JSONValue(JSONValue::Object{{"type", "getMdxSessionStatus"}}));

  // An absent screen id leaves the key out rather than writing null, and the key is spelled
  // screenID.
  EXPECT_TRUE(testing::encodesTo(SessionStatus{std::nullopt}, "{}"));
  EXPECT_TRUE(testing::encodesTo(SessionStatus{"scr"}, R"({"screenID":"scr"})"));
  EXPECT_TRUE(testing::roundTrips(SessionStatus{"scr"}));

  using Request = CastYouTubeControllerTypes::QuickPlayRequest;
  // A nullopt playlist id is left out of the JSON, while enqueue and startTime are written.
  EXPECT_TRUE(
      testing::encodesTo(Request{"v", std::nullopt, true, 12.5}, R"({"videoID":"v","enqueue":true,"startTime":12.5})"));
  EXPECT_TRUE(testing::roundTrips(Request{"v", "PL1", false, 0}));
  // Decoding needs both enqueue and startTime; a missing one fails instead of taking a default.
  EXPECT_TRUE(testing::failsToDecode<Request>(R"({"videoID":"v","enqueue":true})"));
  EXPECT_TRUE(testing::failsToDecode<Request>(R"({"videoID":"v","startTime":1})"));

  EXPECT_EQ(rawValue(CastAppControllerLaunchPolicy::launchIfNeeded), "launchIfNeeded");
  EXPECT_EQ(fromRawValue<CastAppControllerLaunchPolicy>("forceLaunch"), CastAppControllerLaunchPolicy::forceLaunch);
  // Raw values match case by case exactly, so a change of capitalisation is not accepted, and an
  // unknown value fails to decode.
  EXPECT_EQ(fromRawValue<CastAppControllerLaunchPolicy>("LaunchIfNeeded"), std::nullopt);
  EXPECT_TRUE(testing::encodesTo(CastAppControllerLaunchPolicy::manual, R"("manual")"));
  EXPECT_TRUE(testing::failsToDecode<CastAppControllerLaunchPolicy>(R"("always")"));
}

}  // namespace
}  // namespace beamwright
