/*
 * Checks how CastMediaItem codes as JSON: the audio and video factories, kept empty lists, omitted
 * absent optionals, the order of text tracks in equality, and rejection of a missing textTracks
 * key or a wrongly cased stream type.
 */
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_media_item_tests {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using namespace std::chrono;

using testing::url;

TEST(CastMediaItemJSON, itemsKeepEmptyListsAndRejectMissingRequiredKeys) {
  const auto audio = CastMediaItem::audio(url("https://x.test/v.mp4"), "video/mp4", "T", {}, {}, {}, {}, {});
  // With the same arguments the audio and video factories build equal items, so nothing in the
  // item records which factory made it.
  EXPECT_EQ(audio, CastMediaItem::video(url("https://x.test/v.mp4"), "video/mp4", "T", {}, {}, {}, {}, {}));
  EXPECT_EQ(audio.streamType, CastStreamType::buffered);
  EXPECT_EQ(audio.metadata.kind(), CastMediaMetadata::Kind::generic);
  // textTracks is written as an empty list, while the unset textTrackStyle and customData keys are
  // left out.
  EXPECT_TRUE(encodesTo(audio, R"({"contentURL":"https://x.test/v.mp4","contentType":"video/mp4",
      "streamType":"BUFFERED","metadata":{"kind":"generic","value":{"title":"T","images":[]}},"textTracks":[]})"));

  CastMediaItem rich = audio;
  rich.customData = JSONValue::Object{{"a", JSONValue::Array{1, "x", nullptr}}, {"b", JSONValue::Object{}}};
  rich.textTrackStyle = CastTextTrackStyle{};
  EXPECT_TRUE(roundTrips(rich));
  // An empty customData object must come back set rather than absent.
  rich.customData = JSONValue::Object{};
  EXPECT_TRUE(roundTrips(rich));

  const auto a = CastTextTrack::subtitleVTT(CastMediaTrackID(1), "a", "en", url("a.vtt"));
  const auto b = CastTextTrack::subtitleVTT(CastMediaTrackID(2), "b", "sv", url("b.vtt"));
  CastMediaItem ab = audio, ba = audio;
  ab.textTracks = {a, b};
  ba.textTracks = {b, a};
  // Text tracks compare as an ordered list, so the same two tracks in swapped order make the items
  // unequal.
  EXPECT_NE(ab, ba);

  const char* withoutTracks = R"({"contentURL":"u","contentType":"t","streamType":"LIVE",
      "metadata":{"kind":"generic","value":{"images":[]}}})";
  EXPECT_TRUE(failsToDecode<CastMediaItem>(withoutTracks));
  const auto minimal = decodeJSONText<CastMediaItem>(R"({"contentURL":"u","contentType":"t","streamType":"LIVE",
      "metadata":{"kind":"generic","value":{"images":[]}},"textTracks":[]})");
  EXPECT_EQ(minimal.textTrackStyle, std::nullopt);
  EXPECT_EQ(minimal.customData, std::nullopt);
  // Stream type raw values are matched exactly, so lowercase "live" fails where "LIVE" decoded
  // above.
  EXPECT_TRUE(failsToDecode<CastMediaItem>(R"({"contentURL":"u","contentType":"t","streamType":"live",
      "metadata":{"kind":"generic","value":{"images":[]}},"textTracks":[]})"));
}

}  // namespace cast_media_item_tests
}  // namespace
}  // namespace beamwright
