#pragma once

// The receiver's volume as reported: level on the receiver's own scale (not clamped here)
// and the mute flag. A plain value.

#include <cstddef>
#include <functional>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"

namespace beamwright {

struct CastVolumeStatus {
  double level = 0;
  bool muted = false;

  friend bool operator==(const CastVolumeStatus&, const CastVolumeStatus&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastVolumeStatus, (level, muted))
};

}  // namespace beamwright
