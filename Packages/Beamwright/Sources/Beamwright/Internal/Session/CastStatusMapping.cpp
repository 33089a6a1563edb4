/*
 * Converts the device's decoded receiver and media status payloads into the package's public
 * status values. parseURL is the gate every content, track and image URL passes through: an empty
 * or unparsable string gives no URL, and mapImages and mapTracks then skip that entry instead of
 * failing. mapMediaStatus fills defaults for absent fields: time 0, rate 1, unknown player state
 * and stream type, and level 1 unmuted volume. It calls mapMediaMetadata and the list mappers only
 * when the media block and its fields are present.
 */
#include "Beamwright/Internal/Session/CastStatusMapping.hpp"

#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <boost/url/parse.hpp>

namespace beamwright::CastStatusMapping {

namespace {

// The same rule as every URL the package decodes: a non-empty URI reference.
std::optional<boost::urls::url> parseURL(const std::string& text) {
  // The empty string is refused before parsing, since the URI-reference grammar accepts it as a
  // valid relative reference.
  if (text.empty()) {
    return std::nullopt;
  }
  // Relative references pass too, so a bare "poster.jpg" becomes a URL with no scheme.
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) {
    return std::nullopt;
  }
  // The parse result is a view into `text`, so it is copied into an owning url before `text` can
  // go away.
  return boost::urls::url(*parsed);
}

std::vector<CastImage> mapImages(const std::optional<std::vector<CastWire::Media::Image>>& images) {
  std::vector<CastImage> result;
  // A missing list and an empty list both map to an empty vector.
  if (!images) {
    return result;
  }
  for (const auto& image : *images) {
    // An image whose URL does not parse is left out. Width and height are carried over as the
    // device sent them.
    if (auto url = parseURL(image.url)) {
      result.push_back(CastImage{std::move(*url), image.width, image.height});
    }
  }
  return result;
}

std::vector<CastTextTrack> mapTracks(const std::optional<std::vector<CastWire::Media::Track>>& tracks) {
  std::vector<CastTextTrack> result;
  if (!tracks) {
    return result;
  }
  for (const auto& track : *tracks) {
    // A track is kept only if its trackContentId parses. For example, of three tracks where one
    // has an empty id, the other two come out in their original order.
    auto url = parseURL(track.trackContentId);
    if (!url) {
      continue;
    }
    result.push_back(CastTextTrack{track.trackId, track.type, track.subtype, track.name, track.language,
                                   std::move(*url), track.trackContentType});
  }
  return result;
}

}  // namespace

std::optional<CastReceiverStatus> mapReceiverStatus(const CastWire::Receiver::Status& status) {
  // Without a volume level there is no receiver status at all, even if applications are listed. A
  // missing mute flag counts as unmuted.
  if (!status.volume.level) {
    return std::nullopt;
  }
  CastReceiverStatus result;
  result.volume = CastVolumeStatus{*status.volume.level, status.volume.muted.value_or(false)};
  // An absent or empty application list leaves `app` unset.
  if (status.applications && !status.applications->empty()) {
    const auto& first = status.applications->front();
    CastRunningApp app{first.appId, first.displayName, first.sessionId, first.transportId, first.statusText, {}};
    // Only each namespace's name is kept, in the order the device listed them.
    if (first.namespaces) {
      for (const auto& entry : *first.namespaces) {
        app.namespaces.push_back(entry.name);
      }
    }
    result.app = std::move(app);
  }
  result.isStandBy = status.isStandBy;
  result.isActiveInput = status.isActiveInput;
  return result;
}

std::optional<CastMediaMetadata> mapMediaMetadata(const CastWire::Media::Metadata& m) {
  auto images = mapImages(m.images);
  // The images are mapped before the switch, so every metadata kind gets the same list.
  switch (m.metadataType) {
    case 0:
      return CastMediaMetadata(CastGenericMediaMetadata{m.title, m.subtitle, std::move(images)});
    case 1: {
      std::optional<std::chrono::system_clock::time_point> releaseDate;
      if (m.releaseDate) {
        // The date is parsed only when the string is present. The movie metadata is built either
        // way.
        releaseDate = CastISO8601Coding::parse(*m.releaseDate);
      }
      return CastMediaMetadata(CastMovieMediaMetadata{m.title, m.subtitle, m.studio, releaseDate, std::move(images)});
    }
    case 2:
      return CastMediaMetadata(CastTVShowMediaMetadata{m.title, m.seriesTitle, m.season, m.episode, std::move(images)});
    case 3:
      return CastMediaMetadata(
          CastMusicTrackMetadata{m.title, m.artist, m.albumName, m.albumArtist, m.track, std::move(images)});
    case 4:
      return CastMediaMetadata(CastPhotoMediaMetadata{m.title, m.location, std::move(images)});
    default:
      return std::nullopt;
  }
}

CastMediaStatus mapMediaStatus(const CastWire::Media::Status& status, std::chrono::system_clock::time_point now) {
  CastMediaStatus result;
  // Absent playback fields fall back to time 0, rate 1 and unknown state, so the status is never
  // dropped for lack of them.
  result.currentTime = status.currentTime.value_or(0);
  result.playbackRate = status.playbackRate.value_or(1);
  result.playerState = status.playerState.value_or(CastPlayerState::unknown);
  result.idleReason = status.idleReason;
  result.mediaSessionID = status.mediaSessionId;
  if (status.media) {
    const auto& media = *status.media;
    result.duration = media.duration;
    result.streamType = media.streamType.value_or(CastStreamType::unknown);
    if (media.contentId) {
      // A contentId that does not parse leaves contentURL empty while the rest of the media block
      // still maps.
      result.contentURL = parseURL(*media.contentId);
    }
    result.contentType = media.contentType;
    if (media.metadata) {
      result.metadata = mapMediaMetadata(*media.metadata);
    }
    result.textTracks = mapTracks(media.tracks);
  }
  result.activeTextTrackIDs = status.activeTrackIds.value_or(std::vector<CastMediaTrackID>{});
  result.queueCurrentItemID = status.currentItemId;
  result.queueLoadingItemID = status.loadingItemId;
  result.queueRepeatMode = status.repeatMode;
  // Volume starts at level 1, unmuted. A present volume object replaces each field only where it
  // gives one, so {muted: true} yields level 1, muted.
  result.volume = CastVolumeStatus{1, false};
  if (status.volume) {
    result.volume.level = status.volume->level.value_or(1);
    result.volume.muted = status.volume->muted.value_or(false);
  }
  // An absent supportedMediaCommands builds the set from 0.
  result.supportedCommands = CastMediaCommandSet(status.supportedMediaCommands.value_or(0));
  // The time is taken from the caller rather than read here, which keeps the mapping pure and
  // testable with a fixed clock.
  result.lastUpdated = now;
  return result;
}

}  // namespace beamwright::CastStatusMapping
