#pragma once
// CastTaskTiming: seconds (as configured) to the whole nanoseconds that task
// sleeps and time-out timers take. Pure and stateless; saturates instead of
// overflowing so a huge or infinite time-out means "practically never".

#include <cstdint>

namespace beamwright::CastTaskTiming {

// `minimum` replaces `seconds` when seconds <= minimum (a NaN `seconds` stays
// NaN; a NaN `minimum` has no effect). NaN, infinite and >= 2^64 ns products
// give UINT64_MAX; products <= 0 give 0; others are truncated toward zero.
std::uint64_t nanoseconds(double seconds, double minimum);

}  // namespace beamwright::CastTaskTiming
