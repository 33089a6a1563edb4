/*
 * Converts between system_clock time points and ISO 8601 text in whole seconds. format writes UTC
 * with a "Z". parse reads the date and time at fixed positions, then a zone suffix, and turns
 * local time into UTC by subtracting the offset. It rejects text that does not fit that shape,
 * impossible dates and results the clock cannot hold.
 */
#include "DriftdialCore/Support/Iso8601.hpp"

#include <cstdio>

namespace driftdial::iso8601 {

namespace {

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // This also rejects a field cut short by the end of the text, which is what makes the later
  // fixed positions safe to read.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t at, char expected) { return at < text.size() && text[at] == expected; }

}  // namespace

std::string format(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  // floor rounds toward the past, so 12:00:00.9 formats as 12:00:00, and times before 1970 are not
  // pushed up to the next second.
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto day = floor<days>(seconds);
  const year_month_day ymd{day};
  const hh_mm_ss time{seconds - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

std::optional<std::chrono::system_clock::time_point> parse(std::string_view text) {
  using namespace std::chrono;
  const auto y = digits(text, 0, 4);
  const auto mo = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2);
  const auto mi = digits(text, 14, 2);
  const auto s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !charAt(text, 4, '-') || !charAt(text, 7, '-') ||
      !(charAt(text, 10, 'T') || charAt(text, 10, 't')) || !charAt(text, 13, ':') || !charAt(text, 16, ':')) {
    return std::nullopt;
  }
  // Second 60 is refused, so a leap second reads as nullopt.
  if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() catches day 0, month 13, 30 February, and 29 February outside leap years.
  if (!ymd.ok()) return std::nullopt;

  // A successful read of the seconds at position 17 means there are at least 19 characters.
  // Everything after the seconds must be the zone, so ".5Z" falls through to nullopt.
  const std::string_view zone = text.substr(19);
  int offsetMinutes = 0;
  if (zone == "Z" || zone == "z") {
    offsetMinutes = 0;
  } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const auto oh = digits(zone, 1, 2);
    const auto om = digits(zone, zone.size() == 6 ? 4 : 3, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "-05:30" gives -330.
    offsetMinutes = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // Subtracting the offset turns local time into UTC: "2024-05-01T14:30:00+02:00" gives 12:30:00
  // UTC.
  const sys_seconds utc = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - minutes{offsetMinutes};
  // The clock counts nanoseconds in 64 bits (years 1677 to 2262): a date
  // outside that is unreadable, not wrapped around.
  constexpr auto earliest = ceil<seconds>(system_clock::time_point::min());
  constexpr auto latest = floor<seconds>(system_clock::time_point::max());
  if (utc < earliest || utc > latest) return std::nullopt;
  return time_point_cast<system_clock::duration>(utc);
}

}  // namespace driftdial::iso8601
