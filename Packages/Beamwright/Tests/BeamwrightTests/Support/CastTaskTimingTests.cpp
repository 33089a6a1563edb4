#include "Beamwright/Internal/Support/CastTaskTiming.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace beamwright {
namespace {

constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct TimingCase {
  double seconds;
  double minimum;
  std::uint64_t expected;
};

TEST(CastTaskTiming, convertsClampsTruncatesAndSaturates) {
  const TimingCase cases[] = {
      {1.5, 0, 1'500'000'000},
      {-3, 0, 0},
      {0.25, 1, 1'000'000'000},  // below the minimum
      {1, 1, 1'000'000'000},     // equal to the minimum
      {0.0000000009, 0, 0},      // truncated toward zero
      {0.000000001, 0, 1},
      {kNaN, 0, largest},  // NaN seconds stays NaN
      {kNaN, 0.01, largest},
      {2, kNaN, 2'000'000'000},  // NaN minimum has no effect
      {infinity, 0, largest},
      {-infinity, 0, 0},
      {18'446'744'074.0, 0, largest},
      {1e30, 0, largest},
      {18'446'744'073.0, 0, 18'446'744'072'999'999'488ULL},  // the product in double precision
      {0.005, 0.01, 10'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CastTaskTiming::nanoseconds(c.seconds, c.minimum), c.expected)
        << "seconds " << c.seconds << ", minimum " << c.minimum;
  }
}

}  // namespace
}  // namespace beamwright
