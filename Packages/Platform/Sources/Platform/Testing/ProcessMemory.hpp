#pragma once

#include "Platform/Lifecycle/ProcessStatus.hpp"

#include <cstdint>
#include <string_view>

namespace platform::testing {

// This process's memory as the kernel counts it (/proc/self/status, in bytes;
// 0 when unreadable). Tests compare figures before and after a misbehaving peer
// with a generous margin: the peak shows an allocation even after it was freed.
inline std::int64_t processMemoryFigure(std::string_view field) { return processStatusBytes(0, field); }

inline std::int64_t peakResidentBytes() { return processMemoryFigure("VmHWM"); }
inline std::int64_t residentBytes() { return processMemoryFigure("VmRSS"); }

}  // namespace platform::testing
