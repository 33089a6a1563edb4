#pragma once

// The values the YouTube controller hands out and takes in. `CastYouTubeController`
// derives from this struct, so callers write `CastYouTubeController::QuickPlayRequest`.
// Plain values.

#include "Beamwright/Public/Core/CastJSONRecord.hpp"

#include <optional>
#include <string>

namespace beamwright {

struct CastYouTubeControllerTypes {
  // The last MDX session status the controller applied: the receiver's screen id.
  struct SessionStatus {
    std::optional<std::string> screenID;

    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(SessionStatus, (screenID))
  };

  // What starts playback: play the video (in its playlist, from `startTime` seconds), or
  // with `enqueue` add it to the queue (playlist and start time unused then).
  struct QuickPlayRequest {
    std::string videoID;
    std::optional<std::string> playlistID;
    bool enqueue = false;
    double startTime = 0;

    friend bool operator==(const QuickPlayRequest&, const QuickPlayRequest&) = default;
    BEAMWRIGHT_PUBLIC_JSON_RECORD(QuickPlayRequest, (videoID, playlistID, enqueue, startTime))
  };
};

}  // namespace beamwright
