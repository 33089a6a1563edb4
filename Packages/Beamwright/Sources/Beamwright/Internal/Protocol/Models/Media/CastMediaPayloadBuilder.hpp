#pragma once

#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaQueue.hpp"
#include "Beamwright/Public/Models/Media/CastMediaControllerTypes.hpp"
#include "Beamwright/Public/Models/Media/CastMediaItem.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrackStyle.hpp"

#include <optional>
#include <vector>

namespace beamwright {

// Turns the public media values and the media controller's options into media
// namespace requests. The one place where public names become wire names
// (contentURL → "contentId", trackNumber → "track"), empty lists become absent
// keys and a release date becomes ISO 8601 text. Pure and thread-safe.
struct CastMediaPayloadBuilder {
  // "customData" is always sent: the options' data, or {} — never the item's,
  // which stays inside "media".
  static CastWire::Media::LoadRequest load(const CastMediaItem& item,
                                           const CastMediaControllerTypes::LoadOptions& options);

  static CastWire::Media::QueueLoadRequest queueLoad(const std::vector<CastQueueItem>& items,
                                                     const CastMediaControllerTypes::QueueLoadOptions& options);

  static CastWire::Media::QueueInsertRequest queueInsert(const std::vector<CastQueueItem>& items,
                                                         CastMediaSessionID mediaSessionID,
                                                         const CastMediaControllerTypes::QueueInsertOptions& options);

  // Absent items send no "items" key; an empty list sends [].
  static CastWire::Media::QueueUpdateRequest queueUpdate(const std::optional<std::vector<CastQueueItem>>& items,
                                                         CastMediaSessionID mediaSessionID,
                                                         const CastMediaControllerTypes::QueueUpdateOptions& options);

  // EDIT_TRACKS_INFO with the style only (an empty style is sent as {}).
  static CastWire::Media::EditTracksInfoRequest textTrackStyle(const CastTextTrackStyle& style,
                                                               CastMediaSessionID mediaSessionID);

  static CastWire::Media::Information mediaInformation(const CastMediaItem& item);
  static CastWire::Media::Metadata wireMetadata(const CastMediaMetadata& metadata);
  static std::optional<std::vector<CastWire::Media::Image>> wireImages(const std::vector<CastImage>& images);
  static CastWire::Media::TextTrackStyle wireTextTrackStyle(const CastTextTrackStyle& style);
  static CastWire::Media::QueueItem wireQueueItem(const CastQueueItem& item);
};

}  // namespace beamwright
