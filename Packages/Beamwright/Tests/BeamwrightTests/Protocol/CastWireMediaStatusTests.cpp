/*
 * Checks decoding of MEDIA_STATUS messages into StatusResponse. Each field of a status entry is
 * optional, and a null decodes the same as a missing key, so {} and an all-null entry both equal a
 * default Status. A populated entry exercises nested media, metadata and tracks, and the full
 * 64-bit range of supportedMediaCommands. A table of malformed messages then shows that one bad
 * value at any depth fails the whole message rather than dropping the entry. This holds even when
 * the bad value sits in a later array element.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaStatus.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace wire = CastWire::Media;
using testing::failsToDecode;

// Wraps comma-separated entry objects in a MEDIA_STATUS envelope; an empty argument gives an empty
// status array.
std::string statusWith(const std::string& entries) { return R"({"type":"MEDIA_STATUS","status":[)" + entries + "]}"; }

// A text track with every field the decoder requires; the track rows below add a bad track after
// this one or replace it.
const std::string kTrack =
    R"({"trackId":1,"type":"TEXT","name":"English","language":"en","trackContentId":"https://x.test/en.vtt","trackContentType":"text/vtt"})";

TEST(CastWireMediaStatus, entriesDecodeWithEveryFieldOptional) {
  // An empty status array is valid and decodes to no entries.
  EXPECT_TRUE(decodeJSONText<wire::StatusResponse>(statusWith("")).status.empty());

  const auto nulls = decodeJSONText<wire::StatusResponse>(statusWith(
      R"({},{"mediaSessionId":null,"playerState":null,"idleReason":null,"currentTime":null,"playbackRate":null,
          "supportedMediaCommands":null,"volume":null,"activeTrackIds":null,"currentItemId":null,
          "loadingItemId":null,"repeatMode":null,"media":null})"));
  ASSERT_EQ(nulls.status.size(), 2u);
  EXPECT_EQ(nulls.status[0], wire::Status{});
  EXPECT_EQ(nulls.status[1], wire::Status{});

  const auto playing = decodeJSONText<wire::StatusResponse>(R"({"type":"MEDIA_STATUS","requestId":4,"status":[{
      "mediaSessionId":3,"playerState":"PLAYING","currentTime":12.5,"playbackRate":1,"customData":{"x":1},
      "supportedMediaCommands":12884901903,"volume":{"muted":true},"activeTrackIds":[],"repeatMode":"REPEAT_OFF",
      "media":{"contentId":"https://x.test/a.mp3","duration":180.5,"metadata":{"metadataType":3,"track":2},
               "tracks":[)" + kTrack + R"(]}}]})");
  const auto& entry = playing.status.at(0);
  EXPECT_EQ(entry.mediaSessionId, CastMediaSessionID(3));
  EXPECT_EQ(entry.playerState, CastPlayerState::playing);
  // 12884901903 is 3·2^32 + 15, so a decoder that kept only 32 bits would read 15 here.
  EXPECT_EQ(entry.supportedMediaCommands, std::uint64_t{12884901903});  // above 2^32, every bit kept
  // A volume object with only muted decodes with level absent.
  EXPECT_EQ(entry.volume, (wire::ReceiverVolume{std::nullopt, true}));
  EXPECT_EQ(entry.activeTrackIds, std::vector<CastMediaTrackID>{});
  EXPECT_EQ(entry.repeatMode, CastQueueRepeatMode::off);
  ASSERT_TRUE(entry.media);
  // The media object has no streamType key, so the optional stays empty instead of taking a
  // default.
  EXPECT_EQ(entry.media->streamType, std::nullopt);
  EXPECT_EQ(entry.media->duration, 180.5);
  EXPECT_EQ(entry.media->metadata->track, 2);
  EXPECT_EQ(entry.media->tracks->at(0).language, "en");

  // The full 64-bit range survives.
  EXPECT_EQ(decodeJSONText<wire::StatusResponse>(statusWith(R"({"supportedMediaCommands":18446744073709551615})"))
                .status[0]
                .supportedMediaCommands,
            std::uint64_t{18446744073709551615u});
}

TEST(CastWireMediaStatus, oneBadValueAnywhereFailsTheWholeMessage) {
  // Each row carries a name so that a failing expectation reports which case passed.
  struct Row {
    const char* name;
    std::string text;
  };
  // The first rows break the envelope: status missing, null or not an array, and type missing,
  // unknown or in the wrong case. The rest break one entry field each, down to images and tracks.
  // In the second-entry and audio-track rows the first element is valid, so the failure comes from
  // the later element alone.
  const Row rows[] = {
      {"no status", R"({"type":"MEDIA_STATUS"})"},
      {"null status", R"({"type":"MEDIA_STATUS","status":null})"},
      {"status object", R"({"type":"MEDIA_STATUS","status":{}})"},
      {"no type", R"({"status":[]})"},
      {"unknown type", R"({"type":"MEDIA_UPDATE","status":[]})"},
      {"lower-case type", R"({"type":"media_status","status":[]})"},
      {"bad second entry", statusWith(R"({"playerState":"PLAYING"},{"idleReason":"STOPPED"})")},
      {"unknown player state", statusWith(R"({"playerState":"LOADING"})")},
      {"lower-case player state", statusWith(R"({"playerState":"playing"})")},
      {"unknown repeat mode", statusWith(R"({"repeatMode":"REPEAT_NONE"})")},
      {"string time", statusWith(R"({"currentTime":"12"})")},
      {"fractional session id", statusWith(R"({"mediaSessionId":1.5})")},
      {"fractional item id", statusWith(R"({"currentItemId":2.5})")},
      {"negative commands", statusWith(R"({"supportedMediaCommands":-1})")},
      {"fractional commands", statusWith(R"({"supportedMediaCommands":3.5})")},
      {"commands beyond 64 bits", statusWith(R"({"supportedMediaCommands":18446744073709551616})")},
      {"string muted", statusWith(R"({"volume":{"muted":"no"}})")},
      {"unknown stream type", statusWith(R"({"media":{"streamType":"VOD"}})")},
      {"metadata without type", statusWith(R"({"media":{"metadata":{"title":"x"}}})")},
      {"image without url", statusWith(R"({"media":{"metadata":{"metadataType":0,"images":[{"width":1}]}}})")},
      {"track without language",
       statusWith(
           R"({"media":{"tracks":[{"trackId":1,"type":"TEXT","name":"n","trackContentId":"u","trackContentType":"t"}]}})")},
      {"audio track", statusWith(R"({"media":{"tracks":[)" + kTrack + R"(,{"trackId":2,"type":"AUDIO","name":"n",
           "language":"en","trackContentId":"u","trackContentType":"t"}]}})")},
      {"unknown subtype", statusWith(R"({"media":{"tracks":[{"trackId":1,"type":"TEXT","name":"n","language":"en",
           "trackContentId":"u","trackContentType":"t","subtype":"LYRICS"}]}})")},
  };
  // Every row must fail; the row name is streamed so a row that decodes is named in the failure.
  for (const auto& row : rows) EXPECT_TRUE(failsToDecode<wire::StatusResponse>(row.text)) << row.name;

  // The same message without the offending track decodes.
  EXPECT_NO_THROW(decodeJSONText<wire::StatusResponse>(statusWith(R"({"media":{"tracks":[)" + kTrack + "]}}")));
}

}  // namespace
}  // namespace beamwright
