/*
 * A response holds a list of per-session Status entries. Each entry can carry volume, active
 * tracks, queue item ids and a StatusMedia that reuses the Metadata and Track records of a LOAD.
 * Nearly every field is optional, so an entry that names only a few keys still decodes. Only the
 * list itself and the defaulted "type" are required.
 */
#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaInformation.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Media/CastIdleReason.hpp"
#include "Beamwright/Public/Models/Media/CastPlayerState.hpp"
#include "Beamwright/Public/Models/Media/CastQueueRepeatMode.hpp"
#include "Beamwright/Public/Models/Media/CastStreamType.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// MEDIA_STATUS as read from the media namespace. Decoding is all or nothing:
// one bad entry (an unknown idle reason, a fractional id, a track that is not
// "TEXT") fails the whole message, the good entries included. Plain values.
namespace beamwright::CastWire::Media {

// Same shape as the receiver namespace's volume, but declared separately here; both keys are
// optional.
struct ReceiverVolume {
  std::optional<double> level;
  std::optional<bool> muted;
  bool operator==(const ReceiverVolume&) const = default;
  BEAMWRIGHT_JSON_RECORD(ReceiverVolume, (level, muted))
};

// Unlike Information, every key is optional here, and "duration" exists only on the status side.
struct StatusMedia {
  std::optional<std::string> contentId;
  std::optional<std::string> contentType;
  std::optional<CastStreamType> streamType;
  std::optional<Metadata> metadata;
  std::optional<double> duration;
  std::optional<std::vector<Track>> tracks;
  bool operator==(const StatusMedia&) const = default;
  BEAMWRIGHT_JSON_RECORD(StatusMedia, (contentId, contentType, streamType, metadata, duration, tracks))
};

struct Status {
  std::optional<CastMediaSessionID> mediaSessionId;
  std::optional<CastPlayerState> playerState;
  // Decodes only a value CastIdleReason knows; any other string fails the whole message.
  std::optional<CastIdleReason> idleReason;
  std::optional<double> currentTime;
  std::optional<double> playbackRate;
  std::optional<std::uint64_t> supportedMediaCommands;  // bits of CastMediaCommandSet
  std::optional<ReceiverVolume> volume;
  // Absent and a present empty list decode to different values, so a reader can tell "not
  // reported" from "no track active".
  std::optional<std::vector<CastMediaTrackID>> activeTrackIds;
  // Both queue ids are optional and are not checked against each other or against any queue.
  std::optional<CastQueueItemID> currentItemId;
  std::optional<CastQueueItemID> loadingItemId;
  std::optional<CastQueueRepeatMode> repeatMode;
  std::optional<StatusMedia> media;
  bool operator==(const Status&) const = default;
  BEAMWRIGHT_JSON_RECORD(Status,
                         (mediaSessionId, playerState, idleReason, currentTime, playbackRate, supportedMediaCommands,
                          volume, activeTrackIds, currentItemId, loadingItemId, repeatMode, media))
};

struct StatusResponse {
  CastMediaMessageType type = CastMediaMessageType::mediaStatus;
  // Required: a message without "status" fails to decode, while "status": [] decodes to no
  // entries.
  std::vector<Status> status;
  bool operator==(const StatusResponse&) const = default;
  BEAMWRIGHT_JSON_RECORD(StatusResponse, (type, status))
};

}  // namespace beamwright::CastWire::Media
