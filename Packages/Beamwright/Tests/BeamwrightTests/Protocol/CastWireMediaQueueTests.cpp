/*
 * Checks the JSON form of queue items and queue requests. Required lists such as items and itemIds
 * are written even when empty, while unset optionals are left out. A set-but-empty optional list
 * is still written as []. Decoding a QueueLoadRequest fails on a missing items list or an unknown
 * repeat mode, and a QueueRemoveRequest fails on a null itemIds.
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

TEST(CastWireMediaQueue, requiredListsStayAndOptionalsGo) {
  wire::QueueItem bareItem;
  bareItem.media = liveInformation();
  // The expected text embeds the encoder's own output for the media, so this check covers only how
  // QueueItem wraps it and leaves out every unset item field.
  const std::string media = encodeJSONText(liveInformation());
  EXPECT_TRUE(encodesTo(bareItem, R"({"media":)" + media + "}"));

  // Every member after the type is default-constructed; only the required items list appears in
  // the output.
  EXPECT_TRUE(encodesTo(wire::QueueLoadRequest{CastMediaMessageType::queueLoad, {}, {}, {}, {}, {}},
                        R"({"type":"QUEUE_LOAD","items":[]})"));
  EXPECT_TRUE(encodesTo(wire::QueueInsertRequest{CastMediaMessageType::queueInsert, session, {}, {}, {}, {}, {}},
                        R"({"type":"QUEUE_INSERT","mediaSessionId":7,"items":[]})"));
  EXPECT_TRUE(encodesTo(wire::QueueRemoveRequest{CastMediaMessageType::queueRemove, session, {}, {}, {}},
                        R"({"type":"QUEUE_REMOVE","mediaSessionId":7,"itemIds":[]})"));
  EXPECT_TRUE(encodesTo(wire::QueueReorderRequest{CastMediaMessageType::queueReorder,
                                                  session,
                                                  CastQueueItemID(1),
                                                  3.5,
                                                  CastQueueItemID(4),
                                                  {CastQueueItemID(2), CastQueueItemID(3)}},
                        R"({"type":"QUEUE_REORDER","mediaSessionId":7,"currentItemId":1,"currentTime":3.5,
                            "insertBefore":4,"itemIds":[2,3]})"));
  // A jump of -1 is written as given, and the unset optionals around it are omitted.
  EXPECT_TRUE(encodesTo(wire::QueueUpdateRequest{CastMediaMessageType::queueUpdate, session, {}, {}, -1, {}, {}},
                        R"({"type":"QUEUE_UPDATE","mediaSessionId":7,"jump":-1})"));
  // An items optional set to an empty vector is written as [], unlike the unset one above, so
  // absent and empty stay apart on the wire.
  EXPECT_TRUE(
      encodesTo(wire::QueueUpdateRequest{CastMediaMessageType::queueUpdate,
                                         session,
                                         {},
                                         {},
                                         {},
                                         CastQueueRepeatMode::allAndShuffle,
                                         std::vector<wire::QueueItem>{}},
                R"({"type":"QUEUE_UPDATE","mediaSessionId":7,"repeatMode":"REPEAT_ALL_AND_SHUFFLE","items":[]})"));

  EXPECT_TRUE(failsToDecode<wire::QueueLoadRequest>(R"({"type":"QUEUE_LOAD"})"));
  // REPEAT_NONE is not a repeat mode the decoder knows, so the whole request fails even though
  // items is present.
  EXPECT_TRUE(failsToDecode<wire::QueueLoadRequest>(R"({"type":"QUEUE_LOAD","items":[],"repeatMode":"REPEAT_NONE"})"));
  EXPECT_TRUE(failsToDecode<wire::QueueRemoveRequest>(R"({"type":"QUEUE_REMOVE","mediaSessionId":7,"itemIds":null})"));
}

}  // namespace
}  // namespace beamwright
