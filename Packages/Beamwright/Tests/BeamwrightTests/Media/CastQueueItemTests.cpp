/*
 * Checks CastQueueItem's JSON form: an unset itemID is left out, activeTextTrackIDs is written
 * even when empty and must be present to decode, and the other optional fields come back unset
 * when missing.
 */
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_queue_item_tests {

using testing::encodesTo;
using testing::failsToDecode;
using testing::roundTrips;
using namespace std::chrono;

using testing::url;

TEST(CastQueueItemJSON, queueItemsOmitAbsentIdAndNeedActiveTrackIds) {
  const auto media = CastMediaItem::audio(url("u"), "t", {}, {}, {}, {}, {}, {});
  const CastQueueItem item{{}, media, {}, {}, {}, {}, {}};
  const std::string text = encodeJSONText(item);
  // The search covers the whole text, so the nested media encoding must not contain itemID either.
  EXPECT_EQ(text.find("itemID"), std::string::npos);
  EXPECT_NE(text.find(R"("activeTextTrackIDs":[])"), std::string::npos);
  EXPECT_TRUE(
      roundTrips(CastQueueItem{CastQueueItemID(4), media, false, 1.5, 2, {CastMediaTrackID(9)}, JSONValue(true)}));

  const std::string mediaJSON = encodeJSONText(media);
  // Without activeTextTrackIDs decoding fails even though media is present.
  EXPECT_TRUE(failsToDecode<CastQueueItem>(R"({"media":)" + mediaJSON + "}"));
  const auto bare = decodeJSONText<CastQueueItem>(R"({"media":)" + mediaJSON + R"(,"activeTextTrackIDs":[]})");
  EXPECT_EQ(bare.autoplay, std::nullopt);
  EXPECT_EQ(bare.startTime, std::nullopt);
  EXPECT_EQ(bare.preloadTime, std::nullopt);
}

}  // namespace cast_queue_item_tests
}  // namespace
}  // namespace beamwright
