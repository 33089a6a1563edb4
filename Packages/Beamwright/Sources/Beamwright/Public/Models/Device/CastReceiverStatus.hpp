#pragma once

// The receiver's status as a whole: volume, the running application (absent when none
// runs), stand-by and active-input flags (absent when not reported). A plain value.

#include <cstddef>
#include <functional>
#include <optional>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"
#include "Beamwright/Public/Models/Device/CastVolumeStatus.hpp"

namespace beamwright {

class JSONNode;

struct CastReceiverStatus {
  CastVolumeStatus volume;
  std::optional<CastRunningApp> app;
  std::optional<bool> isStandBy;
  std::optional<bool> isActiveInput;

  friend bool operator==(const CastReceiverStatus&, const CastReceiverStatus&) = default;
};

// {"volume", "app"?, "isStandBy"?, "isActiveInput"?}.
boost::json::value toJSON(const CastReceiverStatus& status);
void fromJSON(const JSONNode& node, CastReceiverStatus& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastReceiverStatus> {
  std::size_t operator()(const beamwright::CastReceiverStatus& status) const noexcept;
};
