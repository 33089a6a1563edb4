#pragma once

// The receiver's status as a whole: volume, the running application (absent when none
// runs), stand-by and active-input flags (absent when not reported). A plain value.

#include <cstddef>
#include <functional>
#include <optional>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"
#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"

namespace beamwright {

struct CastReceiverStatus {
  CastVolumeStatus volume;
  std::optional<CastRunningApp> app;
  std::optional<bool> isStandBy;
  std::optional<bool> isActiveInput;

  friend bool operator==(const CastReceiverStatus&, const CastReceiverStatus&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastReceiverStatus, (volume, app, isStandBy, isActiveInput))
};

}  // namespace beamwright
