#pragma once

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"
#include "Beamwright/Public/Models/Media/CastIdleReason.hpp"
#include "Beamwright/Public/Models/Media/CastMediaCommandSet.hpp"
#include "Beamwright/Public/Models/Media/CastMediaMetadata.hpp"
#include "Beamwright/Public/Models/Media/CastPlayerState.hpp"
#include "Beamwright/Public/Models/Media/CastQueueRepeatMode.hpp"
#include "Beamwright/Public/Models/Media/CastStreamType.hpp"
#include "Beamwright/Public/Models/Media/CastTextTrack.hpp"

#include <boost/url/url.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace beamwright {

// What the receiver's player was doing at `lastUpdated`: position, rate,
// state, content, tracks, queue position, stream volume and supported
// commands. Immutable once built; a newer status replaces it as a whole.
// Equality covers every field, `lastUpdated` included.
struct CastMediaStatus {
  double currentTime = 0;
  std::optional<double> duration;
  double playbackRate = 1;
  CastPlayerState playerState = CastPlayerState::unknown;
  std::optional<CastIdleReason> idleReason;
  CastStreamType streamType = CastStreamType::unknown;
  std::optional<CastMediaSessionID> mediaSessionID;
  std::optional<boost::urls::url> contentURL;
  std::optional<std::string> contentType;
  std::optional<CastMediaMetadata> metadata;
  std::vector<CastTextTrack> textTracks;
  std::vector<CastMediaTrackID> activeTextTrackIDs;
  std::optional<CastQueueItemID> queueCurrentItemID;
  std::optional<CastQueueItemID> queueLoadingItemID;
  std::optional<CastQueueRepeatMode> queueRepeatMode;
  CastVolumeStatus volume;
  CastMediaCommandSet supportedCommands;
  std::chrono::system_clock::time_point lastUpdated;

  // The estimated position at `now`: while playing it runs on from
  // `currentTime` at `playbackRate` (backwards for a negative rate, and past
  // the duration or below 0 unbounded); in every other state it stands still.
  double adjustedCurrentTime(std::chrono::system_clock::time_point now) const noexcept;
  double adjustedCurrentTime() const noexcept { return adjustedCurrentTime(std::chrono::system_clock::now()); }

  // Buffering counts as playing; unknown is none of the three.
  bool isPlaying() const noexcept {
    return playerState == CastPlayerState::playing || playerState == CastPlayerState::buffering;
  }
  bool isPaused() const noexcept { return playerState == CastPlayerState::paused; }
  bool isIdle() const noexcept { return playerState == CastPlayerState::idle; }

  bool operator==(const CastMediaStatus&) const = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMediaStatus,
                                (currentTime, duration, playbackRate, playerState, idleReason, streamType,
                                 mediaSessionID, contentURL, contentType, metadata, textTracks, activeTextTrackIDs,
                                 queueCurrentItemID, queueLoadingItemID, queueRepeatMode, volume, supportedCommands,
                                 lastUpdated))
};

}  // namespace beamwright
