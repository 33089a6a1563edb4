#pragma once

#include "Beamwright/Public/Core/CastRawValue.hpp"

#include <cstdint>

namespace beamwright {

// Why the receiver's player went idle, as the protocol spells it.
enum class CastIdleReason : std::uint8_t { cancelled, interrupted, finished, error };

template <>
struct CastRawValues<CastIdleReason> {
  static constexpr std::array<std::string_view, 4> values{"CANCELLED", "INTERRUPTED", "FINISHED", "ERROR"};
};

}  // namespace beamwright
