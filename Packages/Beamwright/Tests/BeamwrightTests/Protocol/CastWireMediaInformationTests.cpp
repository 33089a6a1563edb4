/*
 * Checks the JSON form of the media information wire models. Encoding drops every optional part
 * left unset, and an empty customData object still counts as a difference. Decoding accepts a null
 * Track subtype and any integer metadataType, but rejects wrong types and a missing metadataType.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaQueue.hpp"

#include "../Support/JSONExpectations.hpp"
#include "WireTestPayloads.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace wire = CastWire::Media;
using testing::encodesTo;
using testing::failsToDecode;
using testing::liveInformation;

using testing::session;

TEST(CastWireMediaInformation, optionalPartsAreLeftOut) {
  EXPECT_TRUE(encodesTo(liveInformation(), R"({"contentId":"https://radio.test/live.mp3","contentType":"audio/mpeg",
      "streamType":"LIVE","metadata":{"metadataType":0,"title":"P3"}})"));
  EXPECT_TRUE(encodesTo(wire::TextTrackStyle{}, "{}"));
  wire::TextTrackStyle scaled;
  scaled.fontScale = 1.5;
  EXPECT_TRUE(encodesTo(scaled, R"({"fontScale":1.5})"));

  // An empty customData object is a set value, not an absent one, so equality must tell it apart
  // from an unset field.
  wire::Information withEmptyData = liveInformation();
  withEmptyData.customData = JSONValue::Object{};
  EXPECT_NE(withEmptyData, liveInformation());

  const auto track = decodeJSONText<wire::Track>(
      R"({"trackId":1,"type":"TEXT","name":"n","language":"en","trackContentId":"u","trackContentType":"text/vtt","subtype":null})");
  EXPECT_EQ(track.subtype, std::nullopt);
  EXPECT_EQ(decodeJSONText<wire::Metadata>(R"({"metadataType":7})").metadataType, 7);
  // Each text breaks one rule: a fractional or string number, an image without url, or
  // metadataType missing or given as a string.
  for (const char* text :
       {R"({"metadataType":0,"season":1.5})", R"({"metadataType":0,"track":"3"})",
        R"({"metadataType":0,"images":[{"url":"u","width":1.5}]})", R"({"metadataType":0,"images":[{"height":2}]})",
        R"({"title":"x"})", R"({"metadataType":"0"})"}) {
    EXPECT_TRUE(failsToDecode<wire::Metadata>(text)) << text;
  }
}

}  // namespace
}  // namespace beamwright
