/*
 * Emits the status record's JSON coding and extrapolates the playback position from the last
 * reported one.
 */
#include "Beamwright/Public/Models/Media/CastMediaStatus.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

namespace beamwright {

BEAMWRIGHT_JSON_RECORD_CODING(CastMediaStatus)

double CastMediaStatus::adjustedCurrentTime(std::chrono::system_clock::time_point now) const noexcept {
  if (playerState != CastPlayerState::playing) return currentTime;
  const double elapsed = std::chrono::duration<double>(now - lastUpdated).count();  // negative when in the future
  // Example: at 10 s and rate 2, read 3 s after lastUpdated, this gives 16.
  return currentTime + elapsed * playbackRate;
}

}  // namespace beamwright
