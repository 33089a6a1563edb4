/*
 * Tests the iso8601 helpers. format writes a system_clock time as UTC with whole seconds and a Z.
 * parse accepts only the strict internet date-time form: seconds, then Z or a ±hh:mm or ±hhmm
 * offset, with no fraction or trailing text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "DriftdialCore/Support/Iso8601.hpp"

namespace driftdial {
namespace {

namespace iso8601_tests {

using namespace std::chrono;

const auto kMayDayNoon = sys_days{2024y / May / 1} + 12h;

TEST(Iso8601, formatsUtcWholeSeconds) {
  EXPECT_EQ(iso8601::format(kMayDayNoon), "2024-05-01T12:00:00Z");
  // Sub-second parts are dropped, so 999 ms still formats as :00.
  EXPECT_EQ(iso8601::format(kMayDayNoon + 999ms), "2024-05-01T12:00:00Z");
  EXPECT_EQ(iso8601::format(sys_days{2024y / February / 29} + 23h + 59min + 59s), "2024-02-29T23:59:59Z");
  EXPECT_EQ(iso8601::format(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  // Before the epoch the time rounds down, so -500 ms is the last second of 1969.
  EXPECT_EQ(iso8601::format(system_clock::time_point{} - 500ms), "1969-12-31T23:59:59Z");
}

TEST(Iso8601, parsesInternetDateTimesOnly) {
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> expected;
  };
  // The offset is subtracted: 14:30 at +02:30 and 10:00 at -0200 are both 12:00 UTC.
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", kMayDayNoon},
      {"2024-05-01T14:30:00+02:30", kMayDayNoon},
      {"2024-05-01T10:00:00-0200", kMayDayNoon},
      {"2024-05-01t12:00:00z", kMayDayNoon},
      {"2024-02-29T00:00:00Z", sys_days{2024y / February / 29}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00.000Z", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01 12:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:60:00Z", std::nullopt},
      {"2024-05-01T12:00:60Z", std::nullopt},
      {"2024-13-01T12:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00+2", std::nullopt},
      {"2024-05-01T12:00:00Z ", std::nullopt},
      {"2024-5-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
      // Beyond the clock's 64-bit nanosecond range.
      {"2328-05-01T12:00:00Z", std::nullopt},
      {"1500-01-01T00:00:00Z", std::nullopt},
      {"2262-01-01T00:00:00Z", sys_days{2262y / January / 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(iso8601::parse(c.text), c.expected) << c.text;
}

}  // namespace iso8601_tests
}  // namespace
}  // namespace driftdial
