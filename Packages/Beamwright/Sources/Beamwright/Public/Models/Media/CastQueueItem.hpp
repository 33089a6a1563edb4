#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"

#include <optional>
#include <vector>

namespace beamwright {

// One entry of a receiver-side play queue: a media item with its per-entry
// settings. A plain value; the active ids need not name tracks of the item.
struct CastQueueItem {
  std::optional<CastQueueItemID> itemID;
  CastMediaItem media;
  std::optional<bool> autoplay;
  std::optional<double> startTime;
  std::optional<double> preloadTime;
  std::vector<CastMediaTrackID> activeTextTrackIDs;
  std::optional<JSONValue> customData;

  bool operator==(const CastQueueItem&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastQueueItem,
                                (itemID, media, autoplay, startTime, preloadTime, activeTextTrackIDs, customData))
};

}  // namespace beamwright
