/*
 * Formats a time point as a UTC date-time in whole seconds and parses the same shape back. Parsing
 * checks each field by its fixed position and range, applies an optional zone offset, and then
 * bounds the result to what the system clock can hold.
 */
#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <cstdio>

namespace beamwright {

std::string CastISO8601Coding::format(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  // floor, not truncation toward zero, so a time before 1970 such as -0.5 s becomes
  // 1969-12-31T23:59:59Z rather than midnight.
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto day = floor<days>(seconds);
  const year_month_day ymd{day};
  // seconds - day lies in [0, 86400), so the hours stay within 0 to 23.
  const hh_mm_ss time{seconds - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

namespace {

// Reads exactly count ASCII digits starting at at. Too short a text or any non-digit, a sign or
// space included, gives nothing; digits("2020", 0, 4) gives 2020.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> CastISO8601Coding::parse(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS is 19 characters, then the zone.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() rejects days the month lacks, such as 2021-02-29 or a 31st of April.
  if (!ymd.ok()) return std::nullopt;

  minutes offset{0};
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours{*oh} + minutes{*om};
    if (zone[0] == '-') offset = -offset;
  }
  // The offset is subtracted from the local time: "10:00:00+02:00" gives 08:00:00 UTC, and
  // "-02:00" would give 12:00:00.
  const sys_seconds utc = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
  // The clock counts nanoseconds in 64 bits (years 1677 to 2262): a date outside
  // that is refused, not overflowed into a wrong one.
  constexpr auto earliest = ceil<seconds>(system_clock::time_point::min());
  constexpr auto latest = floor<seconds>(system_clock::time_point::max());
  if (utc < earliest || utc > latest) return std::nullopt;
  return time_point_cast<system_clock::duration>(utc);
}

}  // namespace beamwright
