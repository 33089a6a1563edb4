#pragma once

#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>

namespace beamwright {

// State of the receiver's player, as the protocol spells it.
enum class CastPlayerState : std::uint8_t { playing, buffering, paused, idle, unknown };

template <>
struct RawValueTable<CastPlayerState> {
  static constexpr std::array<std::string_view, 5> values{"PLAYING", "BUFFERING", "PAUSED", "IDLE", "UNKNOWN"};
};

}  // namespace beamwright
