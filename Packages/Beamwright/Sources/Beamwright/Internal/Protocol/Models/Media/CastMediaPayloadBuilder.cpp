/*
 * Turns public media values (items, metadata, text tracks, styles and queue items) into
 * CastWire::Media request records. Each request builder stamps its message type and fills fields
 * from the item and the caller's options; LOAD and the queue requests share mediaInformation and
 * wireQueueItem. URLs are written as their text, and empty image and active-track lists become no
 * value. Several records are built by aggregate initialization, so argument order must follow the
 * wire types' field order.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastMediaPayloadBuilder.hpp"

#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <type_traits>

namespace beamwright {

namespace {

namespace wire = CastWire::Media;

// The URL's stored text, with no normalization.
std::string absoluteString(const boost::urls::url& url) { return std::string(url.buffer()); }

// An empty list becomes no value rather than an empty array; any other list is copied.
std::optional<std::vector<CastMediaTrackID>> activeTrackIds(const std::vector<CastMediaTrackID>& ids) {
  if (ids.empty()) return std::nullopt;
  return ids;
}

// The arguments are positional and fill wire::Track's fields in declaration order. Reordering
// either side would mismatch fields of the same type without any error.
wire::Track wireTrack(const CastTextTrack& track) {
  return wire::Track{track.id,          track.kind,   track.name, track.languageCode, absoluteString(track.contentURL),
                     track.contentType, track.subtype};
}

// Unlike the helpers around it, an empty input gives an empty vector, not no value.
std::vector<wire::QueueItem> wireQueueItems(const std::vector<CastQueueItem>& items) {
  std::vector<wire::QueueItem> result;
  result.reserve(items.size());
  for (const auto& item : items) result.push_back(CastMediaPayloadBuilder::wireQueueItem(item));
  return result;
}

}  // namespace

// An empty image list becomes no value, as activeTrackIds does for track ids.
std::optional<std::vector<wire::Image>> CastMediaPayloadBuilder::wireImages(const std::vector<CastImage>& images) {
  if (images.empty()) return std::nullopt;
  std::vector<wire::Image> result;
  result.reserve(images.size());
  for (const auto& image : images) result.push_back(wire::Image{absoluteString(image.url), image.width, image.height});
  return result;
}

wire::Metadata CastMediaPayloadBuilder::wireMetadata(const CastMediaMetadata& metadata) {
  wire::Metadata result;
  // The wire metadata type is the kind's underlying number.
  result.metadataType = static_cast<std::int64_t>(metadata.kind());
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // Every metadata alternative has title and images, so these are set before the per-kind
        // branch.
        result.title = value.title;
        result.images = wireImages(value.images);
        if constexpr (std::is_same_v<T, CastGenericMediaMetadata>) {
          result.subtitle = value.subtitle;
        } else if constexpr (std::is_same_v<T, CastMovieMediaMetadata>) {
          result.subtitle = value.subtitle;
          result.studio = value.studio;
          // The release date is sent as ISO 8601 text, and only when present.
          if (value.releaseDate) result.releaseDate = CastISO8601Coding::format(*value.releaseDate);
        } else if constexpr (std::is_same_v<T, CastTVShowMediaMetadata>) {
          result.seriesTitle = value.seriesTitle;
          result.season = value.season;
          result.episode = value.episode;
        } else if constexpr (std::is_same_v<T, CastMusicTrackMetadata>) {
          result.artist = value.artist;
          result.albumName = value.albumName;
          result.albumArtist = value.albumArtist;
          // The public trackNumber is sent in the wire field track.
          result.track = value.trackNumber;
        } else {
          // Any new variant alternative fails to compile here until it gets its own branch.
          static_assert(std::is_same_v<T, CastPhotoMediaMetadata>);
          result.location = value.location;
        }
      },
      metadata.payload());
  return result;
}

wire::TextTrackStyle CastMediaPayloadBuilder::wireTextTrackStyle(const CastTextTrackStyle& style) {
  // Positional again, so the order must match wire::TextTrackStyle's fields.
  return wire::TextTrackStyle{style.backgroundColorRGBAHex,
                              style.foregroundColorRGBAHex,
                              style.edgeType,
                              style.edgeColorRGBAHex,
                              style.fontScale,
                              style.fontStyle,
                              style.fontFamily,
                              style.fontGenericFamily,
                              style.windowColorRGBAHex,
                              style.windowRoundedCornerRadius,
                              style.windowType};
}

wire::Information CastMediaPayloadBuilder::mediaInformation(const CastMediaItem& item) {
  wire::Information information;
  // contentId carries the URL text itself.
  information.contentId = absoluteString(item.contentURL);
  information.contentType = item.contentType;
  information.streamType = item.streamType;
  information.metadata = wireMetadata(item.metadata);
  // Tracks are set only when there are any; otherwise the field stays empty.
  if (!item.textTracks.empty()) {
    std::vector<wire::Track> tracks;
    tracks.reserve(item.textTracks.size());
    for (const auto& track : item.textTracks) tracks.push_back(wireTrack(track));
    information.tracks = std::move(tracks);
  }
  if (item.textTrackStyle) information.textTrackStyle = wireTextTrackStyle(*item.textTrackStyle);
  information.customData = item.customData;
  return information;
}

wire::QueueItem CastMediaPayloadBuilder::wireQueueItem(const CastQueueItem& item) {
  // Active track ids go through activeTrackIds, so an empty list is sent as no value.
  return wire::QueueItem{item.itemID,      mediaInformation(item.media),
                         item.autoplay,    item.startTime,
                         item.preloadTime, activeTrackIds(item.activeTextTrackIDs),
                         item.customData};
}

wire::LoadRequest CastMediaPayloadBuilder::load(const CastMediaItem& item,
                                                const CastMediaControllerTypes::LoadOptions& options) {
  wire::LoadRequest request;
  request.type = CastMediaMessageType::load;
  request.media = mediaInformation(item);
  request.autoplay = options.autoplay;
  request.currentTime = options.startTime;
  request.activeTrackIds = activeTrackIds(options.activeTextTrackIDs);
  // customData is always set: the caller's value, or an empty object when none is given.
  request.customData = options.customData.value_or(JSONValue(JSONValue::Object{}));
  return request;
}

wire::QueueLoadRequest CastMediaPayloadBuilder::queueLoad(const std::vector<CastQueueItem>& items,
                                                          const CastMediaControllerTypes::QueueLoadOptions& options) {
  // customData is passed through as given here, unlike load's empty-object default.
  return wire::QueueLoadRequest{CastMediaMessageType::queueLoad,
                                wireQueueItems(items),
                                options.startIndex,
                                options.repeatMode,
                                options.currentTime,
                                options.customData};
}

wire::QueueInsertRequest CastMediaPayloadBuilder::queueInsert(
    const std::vector<CastQueueItem>& items, CastMediaSessionID mediaSessionID,
    const CastMediaControllerTypes::QueueInsertOptions& options) {
  return wire::QueueInsertRequest{CastMediaMessageType::queueInsert,
                                  mediaSessionID,
                                  options.currentItemID,
                                  options.currentItemIndex,
                                  options.currentTime,
                                  options.insertBeforeItemID,
                                  wireQueueItems(items)};
}

wire::QueueUpdateRequest CastMediaPayloadBuilder::queueUpdate(
    const std::optional<std::vector<CastQueueItem>>& items, CastMediaSessionID mediaSessionID,
    const CastMediaControllerTypes::QueueUpdateOptions& options) {
  // items starts empty and is filled only when the caller passes a list. An empty list is still
  // sent as an empty array.
  wire::QueueUpdateRequest request{CastMediaMessageType::queueUpdate,
                                   mediaSessionID,
                                   options.currentItemID,
                                   options.currentTime,
                                   options.jump,
                                   options.repeatMode,
                                   std::nullopt};
  if (items) request.items = wireQueueItems(*items);
  return request;
}

wire::EditTracksInfoRequest CastMediaPayloadBuilder::textTrackStyle(const CastTextTrackStyle& style,
                                                                    CastMediaSessionID mediaSessionID) {
  // Sends only the style; the third field is left empty.
  return wire::EditTracksInfoRequest{CastMediaMessageType::editTracksInfo, mediaSessionID, std::nullopt,
                                     wireTextTrackStyle(style)};
}

}  // namespace beamwright
