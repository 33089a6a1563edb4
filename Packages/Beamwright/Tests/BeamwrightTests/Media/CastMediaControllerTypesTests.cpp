// The media controller's option records: hashing over every field and
// member-wise JSON keyed by the field names.

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_set>

namespace beamwright {
namespace {

using MediaTypes = CastMediaControllerTypes;
using Keys = std::set<std::string>;

// Collects only the top-level keys into a sorted set, so key order in the text doesn't matter;
// boost::json's as_object throws if the parsed text is not an object.
Keys keysOf(const std::string& text) {
  Keys keys;
  const auto parsed = boost::json::parse(text);
  for (const auto& member : parsed.as_object()) keys.insert(std::string(member.key()));
  return keys;
}

// Encodes, checks the keys, decodes and compares; then each variant (one field changed) must
// differ from the full value and, in practice, hash differently.
template <class T>
void checkRecord(const T& full, const Keys& fieldNames, const std::vector<T>& variants) {
  const auto text = encodeJSONText(full);
  // The full value has every field set, so this exact match fails both when a field is missing
  // from the encoding and when an extra key appears.
  EXPECT_EQ(keysOf(text), fieldNames) << text;
  EXPECT_EQ(decodeJSONText<T>(text), full) << text;
  const T empty{};
  // A default-built value takes the path where optional fields are absent, and they must come back
  // absent.
  EXPECT_EQ(decodeJSONText<T>(encodeJSONText(empty)), empty);
  // Hashing a copy must give the same result, so the hash may depend only on field values.
  EXPECT_EQ(std::hash<T>{}(full), std::hash<T>{}(T(full)));
  std::unordered_set<T> set{full};
  for (const auto& variant : variants) {
    SCOPED_TRACE(encodeJSONText(variant));
    EXPECT_NE(variant, full);
    // Equal hashes are allowed in general, but each variant changes one field, so a matching hash
    // here is read as that field not being hashed.
    EXPECT_NE(std::hash<T>{}(variant), std::hash<T>{}(full)) << "a field is left out of the hash";
    EXPECT_EQ(decodeJSONText<T>(encodeJSONText(variant)), variant);
    set.insert(variant);
  }
  // Each variant changes a different field of full, so all are distinct from one another and from
  // full; a smaller set means equality or hashing merged two of them.
  EXPECT_EQ(set.size(), variants.size() + 1);
}

// Takes the value by copy, so the lambda edits a fresh copy and full stays unchanged for the next
// variant.
template <class T, class Change>
T changed(T value, Change change) {
  change(value);
  return value;
}

TEST(CastMediaControllerTypes, everyOptionRecordRoundTripsThroughJSONAndHashesEveryField) {
  {
    SCOPED_TRACE("LoadOptions");
    // Fields in order: autoplay, startTime, activeTextTrackIDs and customData; autoplay is false
    // here, yet its key must still appear.
    MediaTypes::LoadOptions full{false,
                                 12.5,
                                 {CastMediaTrackID(1), CastMediaTrackID(3)},
                                 JSONValue(JSONValue::Object{{"station", JSONValue("P1")}})};
    checkRecord(full, {"autoplay", "startTime", "activeTextTrackIDs", "customData"},
                {changed(full, [](auto& v) { v.autoplay = true; }), changed(full, [](auto& v) { v.startTime = 0; }),
                 changed(full, [](auto& v) { v.activeTextTrackIDs.pop_back(); }),
                 changed(full, [](auto& v) { v.customData.reset(); })});
    // autoplay and activeTextTrackIDs are written even at their defaults, false and an empty list,
    // while the unset startTime and customData disappear.
    EXPECT_EQ(keysOf(encodeJSONText(MediaTypes::LoadOptions{})), (Keys{"autoplay", "activeTextTrackIDs"}))
        << "absent optionals are left out";
  }
  {
    SCOPED_TRACE("QueueLoadOptions");
    MediaTypes::QueueLoadOptions full{2, CastQueueRepeatMode::allAndShuffle, 30, JSONValue(true)};
    checkRecord(full, {"startIndex", "repeatMode", "currentTime", "customData"},
                {changed(full, [](auto& v) { v.startIndex = 3; }),
                 changed(full, [](auto& v) { v.repeatMode = CastQueueRepeatMode::all; }),
                 changed(full, [](auto& v) { v.currentTime.reset(); }),
                 changed(full, [](auto& v) { v.customData = JSONValue(false); })});
  }
  {
    SCOPED_TRACE("QueueInsertOptions");
    MediaTypes::QueueInsertOptions full{CastQueueItemID(4), 1, 2.5, CastQueueItemID(9)};
    checkRecord(full, {"currentItemID", "currentItemIndex", "currentTime", "insertBeforeItemID"},
                {changed(full, [](auto& v) { v.currentItemID = CastQueueItemID(5); }),
                 changed(full, [](auto& v) { v.currentItemIndex.reset(); }),
                 changed(full, [](auto& v) { v.currentTime = 2.75; }),
                 changed(full, [](auto& v) { v.insertBeforeItemID = CastQueueItemID(8); })});
  }
  {
    SCOPED_TRACE("QueueUpdateOptions");
    // A jump of -1 checks that a negative value survives encoding and decoding.
    MediaTypes::QueueUpdateOptions full{CastQueueItemID(4), 1.5, -1, CastQueueRepeatMode::single};
    checkRecord(full, {"currentItemID", "currentTime", "jump", "repeatMode"},
                {changed(full, [](auto& v) { v.currentItemID.reset(); }),
                 changed(full, [](auto& v) { v.currentTime = 0; }), changed(full, [](auto& v) { v.jump = 1; }),
                 changed(full, [](auto& v) { v.repeatMode = CastQueueRepeatMode::off; })});
  }
  {
    SCOPED_TRACE("QueueRemoveOptions");
    MediaTypes::QueueRemoveOptions full{CastQueueItemID(4), 7};
    checkRecord(full, {"currentItemID", "currentTime"},
                {changed(full, [](auto& v) { v.currentItemID = CastQueueItemID(40); }),
                 changed(full, [](auto& v) { v.currentTime.reset(); })});
  }
  {
    SCOPED_TRACE("QueueReorderOptions");
    MediaTypes::QueueReorderOptions full{CastQueueItemID(4), 7, CastQueueItemID(2)};
    checkRecord(full, {"currentItemID", "currentTime", "insertBeforeItemID"},
                {changed(full, [](auto& v) { v.currentItemID = CastQueueItemID(1); }),
                 changed(full, [](auto& v) { v.currentTime = 8; }),
                 changed(full, [](auto& v) { v.insertBeforeItemID.reset(); })});
  }
}

}  // namespace
}  // namespace beamwright
