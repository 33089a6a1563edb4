#pragma once

#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>

namespace beamwright {

// How an application controller gets its receiver application running before it sends:
// never launch it, launch it when it is not ready, or launch it on every call.
enum class CastAppControllerLaunchPolicy : std::uint8_t { manual, launchIfNeeded, forceLaunch };

template <>
struct RawValueTable<CastAppControllerLaunchPolicy> {
  static constexpr std::array<std::string_view, 3> values{"manual", "launchIfNeeded", "forceLaunch"};
};

}  // namespace beamwright
