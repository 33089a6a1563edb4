/*
 * Pins the ISO 8601 codec. Formatting drops sub-second parts and ends in Z. Parsing accepts only
 * full date-time text with Z or a ±hh:mm offset. Instants outside the representable range come
 * back as nullopt instead of wrapping.
 */
#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_iso8601_coding_tests {

using namespace std::chrono;

TEST(CastISO8601Coding, formatsUTCWholeSecondsWithZ) {
  const auto mayDay = sys_days{2020y / May / 1};
  EXPECT_EQ(CastISO8601Coding::format(mayDay), "2020-05-01T00:00:00Z");
  // The 999 ms past 23:59:59 is truncated, not rounded up into the next day.
  EXPECT_EQ(CastISO8601Coding::format(mayDay + hours{23} + minutes{59} + seconds{59} + milliseconds{999}),
            "2020-05-01T23:59:59Z");
  EXPECT_EQ(CastISO8601Coding::format(sys_days{1969y / December / 31} + hours{12}), "1969-12-31T12:00:00Z");
}

TEST(CastISO8601Coding, parsesZuluAndOffsetsAndRejectsTheRest) {
  const auto mayDay = sys_days{2020y / May / 1};
  EXPECT_EQ(CastISO8601Coding::parse("2020-05-01T00:00:00Z"), mayDay);
  EXPECT_EQ(CastISO8601Coding::parse("2020-05-01T02:00:00+02:00"), mayDay);
  // Offsets are subtracted to reach UTC: 22:30 at -01:30 becomes 22:30 + 1:30, which is midnight
  // of May 1.
  EXPECT_EQ(CastISO8601Coding::parse("2020-04-30T22:30:00-01:30"), mayDay);
  for (const char* bad : {"", "2020-05-01", "2020-05-01T00:00:00", "2020-05-01T00:00:00.5Z", "2020-02-30T00:00:00Z",
                          "2020-05-01T24:00:00Z", "2020-05-01 00:00:00Z", "2020-05-01T00:00:00+0200",
                          "2020-05-01T00:00:00z", "2O20-05-01T00:00:00Z"}) {
    EXPECT_EQ(CastISO8601Coding::parse(bad), std::nullopt) << bad;
  }
}

TEST(CastISO8601Coding, refusesDatesBeyondTheClockInsteadOfWrapping) {
  EXPECT_EQ(CastISO8601Coding::parse("2262-04-11T23:47:16Z"), sys_days{2262y / April / 11} + 23h + 47min + 16s);
  EXPECT_EQ(CastISO8601Coding::parse("1677-09-21T00:12:44Z"), sys_days{1677y / September / 21} + 12min + 44s);
  // Each rejected instant is one second past an accepted edge. The last one is 23:59 UTC after
  // removing its +00:01 offset, which is past 23:47:16, so the range check applies after the
  // offset.
  for (const char* outside : {"2262-04-11T23:47:17Z", "9999-12-31T23:59:59Z", "1677-09-21T00:12:43Z",
                              "0000-01-01T00:00:00Z", "2262-04-12T00:00:00+00:01"}) {
    EXPECT_EQ(CastISO8601Coding::parse(outside), std::nullopt) << outside;
  }
}

}  // namespace cast_iso8601_coding_tests
}  // namespace
}  // namespace beamwright
