/*
 * Checks the JSON coding of the media models together: metadata kinds and images, text tracks and
 * their styles, media items and queue items. Each test encodes to keys named after the fields,
 * round-trips values, and feeds hand-written JSON to the decoder to show which keys are required
 * and which raw enumeration strings are accepted. Absent optionals are left out of the encoding
 * while empty lists are kept.
 */
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using namespace std::chrono;

// boost::urls::url parses its argument and throws when it is not a valid URI reference, so
// relative values such as "u" and "a.vtt" work but text with a space would throw.
boost::urls::url url(std::string_view text) { return boost::urls::url(text); }

TEST(CastMediaMetadataJSON, imagesAndKindsEncodeUnderTheirOwnFieldNames) {
  // An image with only its URL set writes only the url key.
  EXPECT_TRUE(encodesTo(CastImage{url("https://x.test/a.png"), {}, {}}, R"({"url":"https://x.test/a.png"})"));
  EXPECT_TRUE(encodesTo(CastMediaMetadata(CastMusicTrackMetadata{"Song", {}, {}, {}, 5, {}}),
                        R"({"kind":"musicTrack","value":{"title":"Song","trackNumber":5,"images":[]}})"));
  // The unset first field of the TV show record adds no key, while season, episode and the empty
  // images list do.
  EXPECT_TRUE(encodesTo(CastMediaMetadata(CastTVShowMediaMetadata{{}, "Series", 2, 3, {}}),
                        R"({"kind":"tvShow","value":{"seriesTitle":"Series","season":2,"episode":3,"images":[]}})"));
}

TEST(CastMediaMetadataJSON, decodingNeedsKindValueAndImages) {
  const auto movie = decodeJSONText<CastMediaMetadata>(R"({"kind":"movie","value":{"images":[],"studio":"S"}})");
  ASSERT_NE(movie.get<CastMovieMediaMetadata>(), nullptr);
  // Only studio was given, so every other movie field decodes empty.
  EXPECT_EQ(*movie.get<CastMovieMediaMetadata>(), (CastMovieMediaMetadata{{}, {}, "S", {}, {}}));

  const auto generic = decodeJSONText<CastGenericMediaMetadata>(R"({"images":[]})");
  EXPECT_EQ(generic, (CastGenericMediaMetadata{}));

  for (const char* bad : {
           R"({"title":"no images"})",
       }) {
    EXPECT_TRUE(failsToDecode<CastGenericMediaMetadata>(bad));
  }
  // The cases in order: unknown kind, wrong case, no kind, no value, an image without url, an
  // empty url and a url containing a space.
  for (const char* bad : {
           R"({"kind":"song","value":{"images":[]}})",
           R"({"kind":"Generic","value":{"images":[]}})",
           R"({"value":{"images":[]}})",
           R"({"kind":"photo"})",
           R"({"kind":"photo","value":{"images":[{"width":1}]}})",
           R"({"kind":"generic","value":{"images":[{"url":""}]}})",
           R"({"kind":"generic","value":{"images":[{"url":"a b"}]}})",
       }) {
    EXPECT_TRUE(failsToDecode<CastMediaMetadata>(bad)) << bad;
  }
}

TEST(CastMediaMetadataJSON, everyKindRoundTripsAndKindsStayDistinct) {
  const std::vector<CastImage> images{{url("https://x.test/1.png"), 10, {}}, {url("https://x.test/2.png"), {}, 0}};
  const CastMediaMetadata values[] = {
      CastMediaMetadata::generic("T", {}, images),
      CastMovieMediaMetadata{"M", "Sub", "Studio", sys_days{2020y / May / 1} + nanoseconds{123}, images},
      CastTVShowMediaMetadata{"E", "S", -1, 0, {}},
      CastMusicTrackMetadata{"T", "A", "Album", "AA", 5, images},
      CastPhotoMediaMetadata{"P", "Oslo", {}},
  };
  for (const auto& value : values) EXPECT_TRUE(roundTrips(value));
  EXPECT_NE(CastMediaMetadata(CastGenericMediaMetadata{"x", {}, {}}),
            CastMediaMetadata(CastPhotoMediaMetadata{"x", {}, {}}));
  EXPECT_EQ(CastMediaMetadata::generic("x", {}, {}), CastMediaMetadata(CastGenericMediaMetadata{"x", {}, {}}));
  // An image whose third field is 0 differs from one where it is unset, so zero is not treated as
  // absent.
  EXPECT_NE((CastImage{url("a:b"), {}, {}}), (CastImage{url("a:b"), {}, 0}));
}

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

TEST(CastMediaItemJSON, itemsKeepEmptyListsAndRejectMissingRequiredKeys) {
  const auto audio = CastMediaItem::audio(url("https://x.test/v.mp4"), "video/mp4", "T", {}, {}, {}, {}, {});
  // With the same arguments the audio and video factories build equal items.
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
  rich.customData = JSONValue::Object{};
  EXPECT_TRUE(roundTrips(rich));

  const auto a = CastTextTrack::subtitleVTT(CastMediaTrackID(1), "a", "en", url("a.vtt"));
  const auto b = CastTextTrack::subtitleVTT(CastMediaTrackID(2), "b", "sv", url("b.vtt"));
  CastMediaItem ab = audio, ba = audio;
  ab.textTracks = {a, b};
  ba.textTracks = {b, a};
  // Text tracks compare as an ordered list, so swapping the two tracks makes the items unequal.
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

TEST(CastQueueItemJSON, queueItemsOmitAbsentIdAndNeedActiveTrackIds) {
  const auto media = CastMediaItem::audio(url("u"), "t", {}, {}, {}, {}, {}, {});
  const CastQueueItem item{{}, media, {}, {}, {}, {}, {}};
  const std::string text = encodeJSONText(item);
  // With itemID unset its key is absent, while the empty activeTextTrackIDs list is still written.
  EXPECT_EQ(text.find("itemID"), std::string::npos);
  EXPECT_NE(text.find(R"("activeTextTrackIDs":[])"), std::string::npos);
  EXPECT_TRUE(
      roundTrips(CastQueueItem{CastQueueItemID(4), media, false, 1.5, 2, {CastMediaTrackID(9)}, JSONValue(true)}));

  const std::string mediaJSON = encodeJSONText(media);
  // activeTextTrackIDs is required: without it decoding fails even though media is present, and
  // with it the remaining optionals come back unset.
  EXPECT_TRUE(failsToDecode<CastQueueItem>(R"({"media":)" + mediaJSON + "}"));
  const auto bare = decodeJSONText<CastQueueItem>(R"({"media":)" + mediaJSON + R"(,"activeTextTrackIDs":[]})");
  EXPECT_EQ(bare.autoplay, std::nullopt);
  EXPECT_EQ(bare.startTime, std::nullopt);
  EXPECT_EQ(bare.preloadTime, std::nullopt);
}

}  // namespace
}  // namespace beamwright
