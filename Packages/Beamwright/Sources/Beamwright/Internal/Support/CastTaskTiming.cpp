/*
 * Clamps seconds to minimum, scales by 1e9 in double and saturates before the integer cast,
 * because casting an out-of-range double is undefined.
 */
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"

#include <cmath>
#include <limits>

namespace beamwright::CastTaskTiming {

std::uint64_t nanoseconds(double seconds, double minimum) {
  constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
  constexpr double twoToThe64 = 18446744073709551616.0;
  const double value = seconds <= minimum ? minimum : seconds;
  const double product = value * 1'000'000'000.0;
  if (!std::isfinite(product)) {
    return largest;
  }
  if (product <= 0) {
    return 0;
  }
  if (product >= twoToThe64) {
    return largest;
  }
  // Example: 1.5 s gives 1,500,000,000.
  return static_cast<std::uint64_t>(product);
}

}  // namespace beamwright::CastTaskTiming
