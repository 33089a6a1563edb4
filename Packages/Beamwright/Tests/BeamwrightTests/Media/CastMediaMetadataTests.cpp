/*
 * Checks the JSON form of CastMediaMetadata and CastImage: each kind is wrapped as a "kind" tag
 * plus a "value" object keyed by field names, images is required and written even when empty, and
 * unset optional fields are dropped. Decoding rejects unknown or wrongly cased kinds and images
 * without a usable URL.
 */
#include "Beamwright/Public/Models/Media/CastMediaMetadata.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_media_metadata_tests {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using namespace std::chrono;

using testing::url;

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

}  // namespace cast_media_metadata_tests
}  // namespace
}  // namespace beamwright
