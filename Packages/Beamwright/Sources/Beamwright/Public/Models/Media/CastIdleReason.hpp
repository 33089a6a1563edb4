#pragma once

#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>

namespace beamwright {

// Why the receiver's player went idle, as the protocol spells it.
enum class CastIdleReason : std::uint8_t { cancelled, interrupted, finished, error };

template <>
struct RawValueTable<CastIdleReason> {
  static constexpr std::array<std::string_view, 4> values{"CANCELLED", "INTERRUPTED", "FINISHED", "ERROR"};
};

}  // namespace beamwright
