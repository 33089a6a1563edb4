#pragma once

#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>

namespace beamwright {

// Repeat mode of a receiver's play queue, as the protocol spells it.
enum class CastQueueRepeatMode : std::uint8_t { off, all, single, allAndShuffle };

template <>
struct RawValueTable<CastQueueRepeatMode> {
  static constexpr std::array<std::string_view, 4> values{"REPEAT_OFF", "REPEAT_ALL", "REPEAT_SINGLE",
                                                          "REPEAT_ALL_AND_SHUFFLE"};
};

}  // namespace beamwright
