#pragma once

#include "Beamwright/Public/Core/RawValueTable.hpp"

#include <array>
#include <cstdint>

namespace beamwright {

// Kind of stream a receiver plays; the raw values are the protocol's strings.
// "UNKNOWN" is a value a receiver may send, not a fallback for other strings.
enum class CastStreamType : std::uint8_t { buffered, live, none, unknown };

template <>
struct RawValueTable<CastStreamType> {
  static constexpr std::array<std::string_view, 4> values{"BUFFERED", "LIVE", "NONE", "UNKNOWN"};
};

}  // namespace beamwright
