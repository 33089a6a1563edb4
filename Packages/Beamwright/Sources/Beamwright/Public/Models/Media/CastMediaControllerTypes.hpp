/*
 * Declares the option records passed with the media controller's load and queue commands. Apart
 * from the load record's autoplay flag and track list, every field is optional, so a default-built
 * record carries nothing set. Each record uses defaulted field-wise equality. Each names its
 * fields once, in declaration order, to the JSON record macro, and the matching source file holds
 * the coding definitions.
 */
#pragma once

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastQueueRepeatMode.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace beamwright {

// Option records of the media controller's load and queue commands.
// `CastMediaController` derives from this struct, so callers write
// `CastMediaController::LoadOptions`. Plain values, hashable over every field
// and JSON-coded member-wise (keys are the field names, absent optionals left out).
struct CastMediaControllerTypes {
  // The default is autoplay on, with no start time, no active text tracks and no custom data. Only
  // `autoplay` and the track list are plain values rather than optionals.
  struct LoadOptions {
    bool autoplay = true;
    std::optional<double> startTime;  // seconds; 0 is sent, absent is not
    // The ids of the text tracks to switch on; an empty list names none.
    std::vector<CastMediaTrackID> activeTextTrackIDs;
    std::optional<JSONValue> customData;
    bool operator==(const LoadOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(LoadOptions, (autoplay, startTime, activeTextTrackIDs, customData))
  };

  struct QueueLoadOptions {
    // A signed 64-bit queue index; nothing here checks it against the item count or rejects a
    // negative value.
    std::optional<std::int64_t> startIndex;
    std::optional<CastQueueRepeatMode> repeatMode;
    std::optional<double> currentTime;
    std::optional<JSONValue> customData;
    bool operator==(const QueueLoadOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QueueLoadOptions, (startIndex, repeatMode, currentTime, customData))
  };

  // Every field is optional, so a default-built record has none of them set.
  struct QueueInsertOptions {
    std::optional<CastQueueItemID> currentItemID;
    // An item id and an index may both be set at once; the record does not make them exclusive.
    std::optional<std::int64_t> currentItemIndex;
    std::optional<double> currentTime;
    std::optional<CastQueueItemID> insertBeforeItemID;
    bool operator==(const QueueInsertOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QueueInsertOptions,
                                  (currentItemID, currentItemIndex, currentTime, insertBeforeItemID))
  };

  struct QueueUpdateOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    std::optional<std::int64_t> jump;  // 1 next, -1 previous
    std::optional<CastQueueRepeatMode> repeatMode;
    bool operator==(const QueueUpdateOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QueueUpdateOptions, (currentItemID, currentTime, jump, repeatMode))
  };

  struct QueueRemoveOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    bool operator==(const QueueRemoveOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QueueRemoveOptions, (currentItemID, currentTime))
  };

  struct QueueReorderOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    std::optional<CastQueueItemID> insertBeforeItemID;
    bool operator==(const QueueReorderOptions&) const = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QueueReorderOptions, (currentItemID, currentTime, insertBeforeItemID))
  };
};

}  // namespace beamwright
