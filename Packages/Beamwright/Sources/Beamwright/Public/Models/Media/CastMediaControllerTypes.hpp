#pragma once

#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastQueueRepeatMode.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace beamwright {

// Option records of the media controller's load and queue commands.
// `CastMediaController` derives from this struct, so callers write
// `CastMediaController::LoadOptions`. Plain values.
struct CastMediaControllerTypes {
  struct LoadOptions {
    bool autoplay = true;
    std::optional<double> startTime;  // seconds; 0 is sent, absent is not
    std::vector<CastMediaTrackID> activeTextTrackIDs;
    std::optional<JSONValue> customData;
    bool operator==(const LoadOptions&) const = default;
  };

  struct QueueLoadOptions {
    std::optional<std::int64_t> startIndex;
    std::optional<CastQueueRepeatMode> repeatMode;
    std::optional<double> currentTime;
    std::optional<JSONValue> customData;
    bool operator==(const QueueLoadOptions&) const = default;
  };

  struct QueueInsertOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<std::int64_t> currentItemIndex;
    std::optional<double> currentTime;
    std::optional<CastQueueItemID> insertBeforeItemID;
    bool operator==(const QueueInsertOptions&) const = default;
  };

  struct QueueUpdateOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    std::optional<std::int64_t> jump;  // 1 next, -1 previous
    std::optional<CastQueueRepeatMode> repeatMode;
    bool operator==(const QueueUpdateOptions&) const = default;
  };

  struct QueueRemoveOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    bool operator==(const QueueRemoveOptions&) const = default;
  };

  struct QueueReorderOptions {
    std::optional<CastQueueItemID> currentItemID;
    std::optional<double> currentTime;
    std::optional<CastQueueItemID> insertBeforeItemID;
    bool operator==(const QueueReorderOptions&) const = default;
  };
};

}  // namespace beamwright
