/*
 * Each request record defaults its "type" field, so building one takes only the fields. Load,
 * insert and update carry full queue items, each wrapping the same Information record a LOAD sends
 * plus per-item playback options. Remove and reorder refer to items by id only. The JSON record
 * macro writes each field under its own name and leaves absent optionals out.
 */
#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaInformation.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Models/Media/CastQueueRepeatMode.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// The five queue commands of the media namespace and the queue item three of
// them carry. Required lists ("items" of load and insert, "itemIds") are
// written even when empty; nothing here checks indexes or ids. Plain values.
namespace beamwright::CastWire::Media {

struct QueueItem {
  // Optional, so an item can be written without an id; when it is absent, no "itemId" key is sent.
  std::optional<CastQueueItemID> itemId;
  Information media;
  std::optional<bool> autoplay;
  std::optional<double> startTime;
  std::optional<double> preloadTime;
  // Absent sends no key, while a present empty list is written as [], so the two cases reach the
  // receiver differently.
  std::optional<std::vector<CastMediaTrackID>> activeTrackIds;
  // Item-level custom data, separate from the request-level "customData" that QueueLoadRequest may
  // carry.
  std::optional<JSONValue> customData;
  bool operator==(const QueueItem&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueItem, (itemId, media, autoplay, startTime, preloadTime, activeTrackIds, customData))
};

struct QueueLoadRequest {
  CastMediaMessageType type = CastMediaMessageType::queueLoad;
  std::vector<QueueItem> items;
  std::optional<std::int64_t> startIndex;
  std::optional<CastQueueRepeatMode> repeatMode;
  std::optional<double> currentTime;
  // Optional here, so a queue load without data sends no key, unlike LoadRequest, which always
  // writes "customData".
  std::optional<JSONValue> customData;
  bool operator==(const QueueLoadRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueLoadRequest, (type, items, startIndex, repeatMode, currentTime, customData))
};

struct QueueInsertRequest {
  CastMediaMessageType type = CastMediaMessageType::queueInsert;
  CastMediaSessionID mediaSessionId;
  // Both currentItemId and currentItemIndex are optional and independent, so nothing here stops a
  // request from carrying both.
  std::optional<CastQueueItemID> currentItemId;
  std::optional<std::int64_t> currentItemIndex;
  std::optional<double> currentTime;
  // Absent sends no "insertBefore" key, and the receiver then decides where the items go.
  std::optional<CastQueueItemID> insertBefore;
  std::vector<QueueItem> items;
  bool operator==(const QueueInsertRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueInsertRequest,
                         (type, mediaSessionId, currentItemId, currentItemIndex, currentTime, insertBefore, items))
};

struct QueueRemoveRequest {
  CastMediaMessageType type = CastMediaMessageType::queueRemove;
  CastMediaSessionID mediaSessionId;
  std::optional<CastQueueItemID> currentItemId;
  std::optional<double> currentTime;
  // The ids are written in the order given, and duplicates are passed through unchanged.
  std::vector<CastQueueItemID> itemIds;
  bool operator==(const QueueRemoveRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueRemoveRequest, (type, mediaSessionId, currentItemId, currentTime, itemIds))
};

struct QueueReorderRequest {
  CastMediaMessageType type = CastMediaMessageType::queueReorder;
  CastMediaSessionID mediaSessionId;
  std::optional<CastQueueItemID> currentItemId;
  std::optional<double> currentTime;
  std::optional<CastQueueItemID> insertBefore;
  // The ids are written in the caller's order; absent insertBefore is left out of the JSON.
  std::vector<CastQueueItemID> itemIds;
  bool operator==(const QueueReorderRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueReorderRequest, (type, mediaSessionId, currentItemId, currentTime, insertBefore, itemIds))
};

// Absent "items" (next/previous) and an empty list are different requests.
struct QueueUpdateRequest {
  CastMediaMessageType type = CastMediaMessageType::queueUpdate;
  CastMediaSessionID mediaSessionId;
  std::optional<CastQueueItemID> currentItemId;
  std::optional<double> currentTime;
  // Signed, so both negative and positive steps can be written; 0 is a present value and is sent.
  std::optional<std::int64_t> jump;
  std::optional<CastQueueRepeatMode> repeatMode;
  std::optional<std::vector<QueueItem>> items;
  bool operator==(const QueueUpdateRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(QueueUpdateRequest,
                         (type, mediaSessionId, currentItemId, currentTime, jump, repeatMode, items))
};

}  // namespace beamwright::CastWire::Media
