#pragma once

// The receiver's volume as reported: level on the receiver's own scale (not clamped here)
// and the mute flag. A plain value.

#include <cstddef>
#include <functional>

#include <boost/json/value.hpp>

namespace beamwright {

class JSONNode;

struct CastVolumeStatus {
  double level = 0;
  bool muted = false;

  friend bool operator==(const CastVolumeStatus&, const CastVolumeStatus&) = default;
};

// {"level", "muted"}, both required.
boost::json::value toJSON(const CastVolumeStatus& volume);
void fromJSON(const JSONNode& node, CastVolumeStatus& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastVolumeStatus> {
  std::size_t operator()(const beamwright::CastVolumeStatus& volume) const noexcept;
};
