#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using namespace std::chrono;

TEST(CastISO8601Coding, writesWholeSecondsInUTC)
{
    const auto date = sys_days(2024y / May / 6) + 7h + 8min + 9s + 999ms;
    EXPECT_EQ(CastISO8601Coding::string(date), "2024-05-06T07:08:09Z");
    EXPECT_EQ(CastISO8601Coding::string(sys_days(1969y / December / 31) + 23h + 59min + 59s + 500ms),
        "1969-12-31T23:59:59Z");
    EXPECT_EQ(CastISO8601Coding::string(system_clock::time_point {}), "1970-01-01T00:00:00Z");
}

TEST(CastISO8601Coding, readsTheInternetDateTimeFormOnly)
{
    const auto expected = system_clock::time_point(sys_days(2024y / May / 6) + 7h + 8min + 9s);
    EXPECT_EQ(CastISO8601Coding::date("2024-05-06T07:08:09Z"), expected);
    EXPECT_EQ(CastISO8601Coding::date("2024-05-06T09:08:09+02:00"), expected);
    EXPECT_EQ(CastISO8601Coding::date("2024-05-06T01:38:09-05:30"), expected);
    EXPECT_EQ(CastISO8601Coding::date(CastISO8601Coding::string(expected)), expected);
    EXPECT_EQ(CastISO8601Coding::date("2024-02-29T00:00:00Z"), system_clock::time_point(sys_days(2024y / February / 29)));

    for (const char* text : {"", "2024-05-06", "2024-05-06T07:08:09", "2024-05-06 07:08:09Z", "2024-05-06T07:08:09.5Z",
             "2024-05-06T07:08Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-06T24:00:00Z",
             "2024-05-06T07:08:09+0200", "2024-05-06T07:08:09z", "2024-05-06T07:08:09Z ", "yesterday"}) {
        EXPECT_EQ(CastISO8601Coding::date(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace beamwright
