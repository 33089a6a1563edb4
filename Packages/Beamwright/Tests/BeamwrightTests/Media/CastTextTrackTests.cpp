/*
 * Checks the JSON coding of CastTextTrack and CastTextTrackStyle: the subtitleVTT factory's
 * defaults, omission of an unset subtype, the required keys and exact uppercase raw values on
 * decode, and a style whose fields are all optional.
 */
#include "Beamwright/Public/Models/Media/CastTextTrack.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_text_track_tests {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using namespace std::chrono;

using testing::url;

TEST(CastTextTrackJSON, tracksAndStylesCodeByFieldName) {
  const auto track = CastTextTrack::subtitleVTT(CastMediaTrackID(1), "English", "en", url("https://x.test/en.vtt"));
  // subtitleVTT fills in kind text, subtype subtitles and content type "text/vtt" by itself.
  EXPECT_EQ(track, (CastTextTrack{CastMediaTrackID(1), CastTextTrackKind::text, CastTextTrackSubtype::subtitles,
                                  "English", "en", url("https://x.test/en.vtt"), "text/vtt"}));
  CastTextTrack noSubtype = track;
  noSubtype.subtype.reset();
  // With subtype unset its key is left out, and kind is written as uppercase "TEXT".
  EXPECT_TRUE(encodesTo(noSubtype, R"({"id":1,"kind":"TEXT","name":"English","languageCode":"en",
      "contentURL":"https://x.test/en.vtt","contentType":"text/vtt"})"));
  EXPECT_TRUE(roundTrips(noSubtype));
  EXPECT_TRUE(roundTrips(track));

  // An empty languageCode and a relative contentURL are accepted.
  const char* good = R"({"id":1,"kind":"TEXT","name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})";
  EXPECT_NO_THROW(decodeJSONText<CastTextTrack>(good));
  // In order the bad cases have a lowercase kind, the kind "AUDIO", no kind, no name, a
  // non-integer id and a lowercase subtype.
  for (
      const char* bad : {
          R"({"id":1,"kind":"text","name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
          R"({"id":1,"kind":"AUDIO","name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
          R"({"id":1,"name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
          R"({"id":1,"kind":"TEXT","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
          R"({"id":1.5,"kind":"TEXT","name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
          R"({"id":1,"kind":"TEXT","subtype":"subtitles","name":"n","languageCode":"","contentURL":"f.vtt","contentType":"t"})",
      }) {
    EXPECT_TRUE(failsToDecode<CastTextTrack>(bad)) << bad;
  }

  // A default style writes an empty object and "{}" decodes back to it, so every style field is
  // optional.
  EXPECT_TRUE(encodesTo(CastTextTrackStyle{}, "{}"));
  EXPECT_EQ(decodeJSONText<CastTextTrackStyle>("{}"), CastTextTrackStyle{});
  const auto style = decodeJSONText<CastTextTrackStyle>(
      R"({"edgeType":"DROP_SHADOW","fontGenericFamily":"MONOSPACED_SANS_SERIF","windowType":"ROUNDED_CORNERS",
          "foregroundColorRGBAHex":"ffeeddcc"})");
  EXPECT_EQ(style.edgeType, CastTextTrackEdgeType::dropShadow);
  EXPECT_EQ(style.fontGenericFamily, CastTextTrackFontGenericFamily::monospacedSansSerif);
  EXPECT_EQ(style.windowType, CastTextTrackWindowType::roundedCorners);
  EXPECT_EQ(style.foregroundColorRGBAHex, "ffeeddcc");
  // Raw values are matched exactly, and fontScale must be a number rather than a string.
  for (const char* bad : {R"({"edgeType":"drop_shadow"})", R"({"windowType":"ROUNDED"})", R"({"fontScale":"1"})"}) {
    EXPECT_TRUE(failsToDecode<CastTextTrackStyle>(bad)) << bad;
  }
}

}  // namespace cast_text_track_tests
}  // namespace
}  // namespace beamwright
