/*
 * Checks the JSON that CastMediaPayloadBuilder produces for media requests. Covered are LOAD,
 * metadata for each media kind, text tracks and their style, EDIT_TRACKS_INFO for a style change,
 * and the queue load, insert and update requests. Each case builds a request from a live HLS radio
 * item or a variant of it, then compares the encoded result with expected JSON through encodesTo.
 * The recurring rule is that an unset optional is left out, while a set one is written even when
 * it is zero or empty, and list order is kept as given.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastMediaPayloadBuilder.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_media_payload_builder_tests {

using testing::encodesTo;
using namespace std::chrono;
using MediaOptions = CastMediaControllerTypes;

using testing::url;

// The base item: a live stream with generic metadata holding only a title, and no custom data,
// tracks or style. Its media object therefore has only the keys in kLiveMedia.
CastMediaItem liveHlsRadio() {
  return CastMediaItem{url("https://radio.test/p3.m3u8"),
                       "application/x-mpegURL",
                       CastStreamType::live,
                       CastMediaMetadata::generic("P3", {}, {}),
                       {},
                       {},
                       {}};
}

// Generic metadata is written with metadataType 0, and the empty subtitle and images produce no
// keys.
const char* kLiveMedia = R"({"contentId":"https://radio.test/p3.m3u8","contentType":"application/x-mpegURL",
    "streamType":"LIVE","metadata":{"metadataType":0,"title":"P3"}})";

// Splices the shared media object between the text before and after it, so expectations can reuse
// kLiveMedia.
std::string withMedia(const char* before, const char* media, const char* after) {
  return std::string(before) + media + after;
}

TEST(CastMediaPayloadBuilder, loadOfALiveAudioItemCarriesExactlyItsKeys) {
  // LoadOptions is positional: autoplay, start time, active track IDs, custom data. With no custom
  // data given, LOAD still carries an empty customData object.
  const auto request = CastMediaPayloadBuilder::load(liveHlsRadio(), MediaOptions::LoadOptions{true, {}, {}, {}});
  EXPECT_TRUE(
      encodesTo(request, withMedia(R"({"type":"LOAD","autoplay":true,"customData":{},"media":)", kLiveMedia, "}")));
}

TEST(CastMediaPayloadBuilder, loadCustomDataStartTimeAndActiveTracks) {
  const JSONValue::Object data{{"channel", "p3"}};
  // The options' data goes to the top; the item's stays inside "media".
  EXPECT_TRUE(encodesTo(
      CastMediaPayloadBuilder::load(liveHlsRadio(), {false, {}, {}, JSONValue(data)}),
      withMedia(R"({"type":"LOAD","autoplay":false,"customData":{"channel":"p3"},"media":)", kLiveMedia, "}")));
  // Custom data set on the item goes only to media.customData, leaving the top-level value as an
  // empty object.
  CastMediaItem withItemData = liveHlsRadio();
  withItemData.customData = JSONValue(data);
  const auto itemData = CastMediaPayloadBuilder::load(withItemData, {true, {}, {}, {}});
  EXPECT_EQ(itemData.media.customData, JSONValue(data));
  EXPECT_EQ(itemData.customData, JSONValue(JSONValue::Object{}));

  // A start time of zero is kept rather than dropped, because only an absent time is omitted.
  EXPECT_EQ(CastMediaPayloadBuilder::load(liveHlsRadio(), {true, 0.0, {}, {}}).currentTime, 0.0);
  // Active track IDs are written in the order given, 3 before 1, not sorted.
  EXPECT_TRUE(encodesTo(
      CastMediaPayloadBuilder::load(liveHlsRadio(), {true, 0.0, {CastMediaTrackID(3), CastMediaTrackID(1)}, {}}),
      withMedia(R"({"type":"LOAD","autoplay":true,"customData":{},"currentTime":0,
                                      "activeTrackIds":[3,1],"media":)",
                kLiveMedia, "}")));
}

// Each metadata kind carries its own metadataType number, 0 to 4 in the rows below, and its own
// set of keys.
TEST(CastMediaPayloadBuilder, metadataKindsMapToTheirWireKeys) {
  const std::vector<CastImage> twoImages{{url("https://x.test/a.png"), 100, {}}, {url("https://x.test/b.png"), {}, 50}};
  struct Row {
    const char* name;
    CastMediaMetadata metadata;
    const char* expected;
  };
  // Images keep their order and write only the dimensions that are set. A release date is written
  // as an ISO 8601 UTC string. The TV show row's second value lands in seriesTitle, and the music
  // row's track number goes under the key track.
  const Row rows[] = {
      {"generic without images", CastMediaMetadata::generic("T", "S", {}),
       R"({"metadataType":0,"title":"T","subtitle":"S"})"},
      {"generic with images in order", CastMediaMetadata::generic({}, {}, twoImages),
       R"({"metadataType":0,"images":[{"url":"https://x.test/a.png","width":100},
                                      {"url":"https://x.test/b.png","height":50}]})"},
      {"movie with a release date", CastMovieMediaMetadata{"M", "Sub", "Studio", sys_days{2020y / May / 1}, {}},
       R"({"metadataType":1,"title":"M","subtitle":"Sub","studio":"Studio","releaseDate":"2020-05-01T00:00:00Z"})"},
      {"movie without a release date", CastMovieMediaMetadata{"M", {}, {}, {}, {}},
       R"({"metadataType":1,"title":"M"})"},
      {"tv show never carries a subtitle", CastTVShowMediaMetadata{"E", "Series", 2, 5, {}},
       R"({"metadataType":2,"title":"E","seriesTitle":"Series","season":2,"episode":5})"},
      {"music track number becomes track", CastMusicTrackMetadata{"Song", "Artist", "Album", "AA", 5, {}},
       R"({"metadataType":3,"title":"Song","artist":"Artist","albumName":"Album","albumArtist":"AA","track":5})"},
      {"photo", CastPhotoMediaMetadata{"P", "Oslo", {}}, R"({"metadataType":4,"title":"P","location":"Oslo"})"},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::wireMetadata(row.metadata), row.expected)) << row.name;
  }
}

TEST(CastMediaPayloadBuilder, tracksAndStyleMapFieldForField) {
  // Text tracks and style map field for field. The track's empty third field and every unset style
  // field are omitted, and the RGBAHex fields lose that suffix on the wire.
  CastMediaItem item = liveHlsRadio();
  item.textTracks = {CastTextTrack{
      CastMediaTrackID(1), CastTextTrackKind::text, {}, "English", "en", url("file:///tmp/en.vtt"), "text/vtt"}};
  CastTextTrackStyle style;
  style.backgroundColorRGBAHex = "00000080";
  style.edgeType = CastTextTrackEdgeType::dropShadow;
  style.windowColorRGBAHex = "ffffff00";
  style.windowRoundedCornerRadius = 4;
  item.textTrackStyle = style;
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::mediaInformation(item),
                        R"({"contentId":"https://radio.test/p3.m3u8","contentType":"application/x-mpegURL",
      "streamType":"LIVE","metadata":{"metadataType":0,"title":"P3"},
      "tracks":[{"trackId":1,"type":"TEXT","name":"English","language":"en","trackContentId":"file:///tmp/en.vtt",
                 "trackContentType":"text/vtt"}],
      "textTrackStyle":{"backgroundColor":"00000080","edgeType":"DROP_SHADOW","windowColor":"ffffff00",
                        "windowRoundedCornerRadius":4}})"));

  // Changing only the style sends EDIT_TRACKS_INFO with the session ID, and a default style
  // encodes as an empty object.
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::textTrackStyle(CastTextTrackStyle{}, CastMediaSessionID(9)),
                        R"({"type":"EDIT_TRACKS_INFO","mediaSessionId":9,"textTrackStyle":{}})"));
}

TEST(CastMediaPayloadBuilder, queueRequestsKeepOrAbsentTheirLists) {
  // The first queue item sets ID, autoplay, start time and preload time. The second sets only
  // active tracks and a plain number as custom data. Each item object therefore holds just its own
  // keys before media.
  const CastQueueItem first{CastQueueItemID(1), liveHlsRadio(), true, 5, 2, {}, {}};
  const CastQueueItem second{{}, liveHlsRadio(), {}, {}, {}, {CastMediaTrackID(4)}, JSONValue(1)};
  const std::string media = encodeJSONText(CastMediaPayloadBuilder::mediaInformation(liveHlsRadio()));

  // An empty item list is still written as items:[], while unset options are left out.
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::queueLoad({}, {}), R"({"type":"QUEUE_LOAD","items":[]})"));
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::queueLoad({first, second}, {1, CastQueueRepeatMode::all, 3, {}}),
                        R"({"type":"QUEUE_LOAD","startIndex":1,"repeatMode":"REPEAT_ALL","currentTime":3,"items":[
                            {"itemId":1,"autoplay":true,"startTime":5,"preloadTime":2,"media":)" +
                            media + R"(},
                            {"activeTrackIds":[4],"customData":1,"media":)" +
                            media + "}]}"));
  // Insert options are, in order: current item ID, current item index, current time, and the item
  // to insert before.
  EXPECT_TRUE(encodesTo(
      CastMediaPayloadBuilder::queueInsert({}, CastMediaSessionID(7), {CastQueueItemID(1), 0, 1.5, CastQueueItemID(3)}),
      R"({"type":"QUEUE_INSERT","mediaSessionId":7,"currentItemId":1,"currentItemIndex":0,"currentTime":1.5,
          "insertBefore":3,"items":[]})"));
  // Passing nullopt for items omits the key, while the empty vector in the next call writes
  // items:[]. Here the third option becomes jump.
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::queueUpdate(std::nullopt, CastMediaSessionID(7), {{}, {}, 1, {}}),
                        R"({"type":"QUEUE_UPDATE","mediaSessionId":7,"jump":1})"));
  EXPECT_TRUE(encodesTo(CastMediaPayloadBuilder::queueUpdate(std::vector<CastQueueItem>{}, CastMediaSessionID(7), {}),
                        R"({"type":"QUEUE_UPDATE","mediaSessionId":7,"items":[]})"));
}

}  // namespace cast_media_payload_builder_tests
}  // namespace
}  // namespace beamwright
