#pragma once

// The "type" vocabulary of the multizone namespace.

#include <array>
#include <string_view>

#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {

enum class CastMultizoneMessageType {
  getStatus,
  getCastingGroups,
  multizoneStatus,         // received
  castingGroups,           // received
  deviceAdded,             // received
  deviceUpdated,           // received
  deviceRemoved,           // received
  playbackSessionUpdated,  // known, not acted on
};

template <>
struct RawValueTable<CastMultizoneMessageType> {
  static constexpr std::array<std::string_view, 8> values{
      "GET_STATUS",   "GET_CASTING_GROUPS", "MULTIZONE_STATUS", "CASTING_GROUPS",
      "DEVICE_ADDED", "DEVICE_UPDATED",     "DEVICE_REMOVED",   "PLAYBACK_SESSION_UPDATED",
  };
};

}  // namespace beamwright
