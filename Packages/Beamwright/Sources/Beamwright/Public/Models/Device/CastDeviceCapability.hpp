#pragma once

// What a cast device can do; coded as its string value ("video", "audio", "multizone", "group").
// fromRawValue<CastDeviceCapability>(text) matches exactly (case-sensitive).

#include <array>
#include <string_view>

#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {

enum class CastDeviceCapability { video, audio, multizone, group };

template <>
struct RawValueTable<CastDeviceCapability> {
  static constexpr std::array<std::string_view, 4> values{"video", "audio", "multizone", "group"};
};

}  // namespace beamwright
