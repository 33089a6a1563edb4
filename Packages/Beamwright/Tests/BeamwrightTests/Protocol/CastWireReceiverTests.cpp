/*
 * Checks the receiver wire models. Requests encode exactly: unset volume fields and a missing
 * session id are left out, and several app ids are written as a list. RECEIVER_STATUS decoding
 * needs a status object holding a volume object, and every other status and application field
 * there is optional. A null or missing applications list stays apart from an empty one. One
 * malformed value anywhere fails the whole message, while the envelope accepts a receiver type
 * such as LAUNCH.
 */
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace receiverWire = CastWire::Receiver;
using testing::encodesTo;
using testing::failsToDecode;

TEST(CastWireReceiver, requestsEncodeExactly) {
  EXPECT_TRUE(encodesTo(receiverWire::GetStatusRequest{}, R"({"type":"GET_STATUS"})"));
  // Volume is built as {level, muted}; leaving muted unset omits it here, and the next request
  // omits level instead.
  EXPECT_TRUE(encodesTo(receiverWire::SetVolumeRequest{CastReceiverMessageType::setVolume, {0.5, {}}},
                        R"({"type":"SET_VOLUME","volume":{"level":0.5}})"));
  EXPECT_TRUE(encodesTo(receiverWire::SetVolumeRequest{CastReceiverMessageType::setVolume, {{}, true}},
                        R"({"type":"SET_VOLUME","volume":{"muted":true}})"));
  EXPECT_TRUE(encodesTo(receiverWire::LaunchRequest{CastReceiverMessageType::launch, CastAppID::defaultMediaReceiver()},
                        R"({"type":"LAUNCH","appId":"CC1AD845"})"));
  EXPECT_TRUE(encodesTo(receiverWire::StopRequest{CastReceiverMessageType::stop, CastAppSessionID("s-1")},
                        R"({"type":"STOP","sessionId":"s-1"})"));
  // A default-constructed StopRequest still writes STOP, so its type defaults to that, and the
  // absent sessionId is dropped.
  EXPECT_TRUE(encodesTo(receiverWire::StopRequest{}, R"({"type":"STOP"})"));
  // Several app ids are written as one JSON array under the singular key appId.
  EXPECT_TRUE(
      encodesTo(receiverWire::GetAppAvailabilityRequest{CastReceiverMessageType::getAppAvailability,
                                                        {CastAppID::defaultMediaReceiver(), CastAppID::youtube()}},
                R"({"type":"GET_APP_AVAILABILITY","appId":["CC1AD845","233637DE"]})"));
  EXPECT_TRUE(encodesTo(receiverWire::Volume{}, "{}"));
}

TEST(CastWireReceiver, statusDecodesOptionalPartsAsAbsent) {
  // A status holding only an empty volume object is the smallest that decodes, and it equals a
  // default Status.
  const auto bare =
      decodeJSONText<receiverWire::StatusResponse>(R"({"type":"RECEIVER_STATUS","status":{"volume":{}}})");
  EXPECT_EQ(bare.status, receiverWire::Status{});

  // Fields not given here, such as sessionId, statusText and isActiveInput, must decode as absent.
  const auto full = decodeJSONText<receiverWire::StatusResponse>(R"({"type":"RECEIVER_STATUS","requestId":3,"status":{
      "volume":{"level":0.25,"muted":false},"isStandBy":true,
      "applications":[{"appId":"CC1AD845","displayName":"Default Media Receiver","transportId":"web-5",
                       "iconUrl":"x","isIdleScreen":false,
                       "namespaces":[{"name":"urn:x-cast:com.google.cast.media"}]}]}})");
  ASSERT_TRUE(full.status.applications.has_value());
  ASSERT_EQ(full.status.applications->size(), 1u);
  const auto& app = full.status.applications->front();
  EXPECT_EQ(app.appId, CastAppID::defaultMediaReceiver());
  EXPECT_EQ(app.transportId, CastTransportID("web-5"));
  EXPECT_EQ(app.sessionId, std::nullopt);
  EXPECT_EQ(app.statusText, std::nullopt);
  EXPECT_EQ(app.namespaces, (std::vector<receiverWire::ApplicationNamespace>{{"urn:x-cast:com.google.cast.media"}}));
  EXPECT_EQ(full.status.volume.level, 0.25);
  EXPECT_EQ(full.status.isStandBy, true);
  EXPECT_EQ(full.status.isActiveInput, std::nullopt);

  // null and missing lists are absent; an empty list stays an empty list.
  EXPECT_EQ(decodeJSONText<receiverWire::StatusResponse>(
                R"({"type":"RECEIVER_STATUS","status":{"volume":{},"applications":null}})")
                .status.applications,
            std::nullopt);
  EXPECT_EQ(decodeJSONText<receiverWire::StatusResponse>(
                R"({"type":"RECEIVER_STATUS","status":{"volume":{},"applications":[]}})")
                .status.applications,
            std::vector<receiverWire::Application>{});

  // Equality compares statusText too, so changing only that field makes the applications differ.
  receiverWire::Application other = app;
  other.statusText = "Casting";
  EXPECT_NE(app, other);
}

TEST(CastWireReceiver, malformedStatusFailsAsAWhole) {
  // These fail: a status that is missing, lacks volume or is an array; a volume that is null or
  // not an object; and a non-boolean isStandBy or non-number level. Applications fail when one
  // lacks displayName or appId, or has a namespace without a name. The type fails when lower-case,
  // not a receiver type or missing, and so does a top-level array.
  const char* bad[] = {
      R"({"type":"RECEIVER_STATUS"})",
      R"({"type":"RECEIVER_STATUS","status":{}})",
      R"({"type":"RECEIVER_STATUS","status":[]})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":null}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":0.5}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":{},"isStandBy":"yes"}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":"loud"}}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":{},"applications":[
          {"appId":"A","displayName":"ok"},{"appId":"B"}]}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":{},"applications":[{"displayName":"no id"}]}})",
      R"({"type":"RECEIVER_STATUS","status":{"volume":{},"applications":[{"appId":"A","displayName":"d","namespaces":[{}]}]}})",
      R"({"type":"receiver_status","status":{"volume":{}}})",
      R"({"type":"MEDIA_STATUS","status":{"volume":{}}})",
      R"({"status":{"volume":{}}})",
      R"([{"type":"RECEIVER_STATUS"}])",
  };
  // Every text must fail; the text is streamed so a case that decodes is named in the failure.
  for (const char* text : bad) EXPECT_TRUE(failsToDecode<receiverWire::StatusResponse>(text)) << text;

  // Any receiver type decodes; choosing the record by type is the reader's job.
  EXPECT_NO_THROW(decodeJSONText<receiverWire::StatusResponse>(R"({"type":"LAUNCH","status":{"volume":{}}})"));
}

}  // namespace
}  // namespace beamwright
