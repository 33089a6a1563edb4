#include "Beamwright/Internal/Support/CastISO8601Coding.hpp"

#include <cstdio>

namespace beamwright::CastISO8601Coding {

namespace chrono = std::chrono;

namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width)
{
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool separator(std::string_view text, std::size_t pos, char expected)
{
    return pos < text.size() && text[pos] == expected;
}

} // namespace

std::string string(chrono::system_clock::time_point date)
{
    const auto seconds = chrono::floor<chrono::seconds>(date);
    const auto day = chrono::floor<chrono::days>(seconds);
    const chrono::year_month_day ymd(day);
    const chrono::hh_mm_ss time(seconds - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<chrono::system_clock::time_point> date(std::string_view text)
{
    // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !separator(text, 4, '-')
        || !separator(text, 7, '-') || !separator(text, 10, 'T') || !separator(text, 13, ':')
        || !separator(text, 16, ':')) {
        return std::nullopt;
    }
    if (*hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const chrono::year_month_day ymd {chrono::year(*year), chrono::month(static_cast<unsigned>(*month)),
        chrono::day(static_cast<unsigned>(*day))};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto offsetHours = digits(zone, 1, 2);
        const auto offsetMins = digits(zone, 4, 2);
        if (!offsetHours || !offsetMins || *offsetHours > 23 || *offsetMins > 59) {
            return std::nullopt;
        }
        offsetMinutes = (*offsetHours * 60 + *offsetMins) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const auto local = chrono::sys_days(ymd) + chrono::hours(*hour) + chrono::minutes(*minute)
        + chrono::seconds(*second);
    return chrono::time_point_cast<chrono::system_clock::duration>(local - chrono::minutes(offsetMinutes));
}

} // namespace beamwright::CastISO8601Coding
