#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace driftdial::iso8601 {

// ISO 8601 internet date-times with whole seconds, as stored documents carry them.

// "2024-05-01T12:00:00Z": UTC, fraction of a second dropped (rounded down).
std::string format(std::chrono::system_clock::time_point date);

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "+HHMM" offset;
// fractional seconds, missing parts and impossible dates give nullopt.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

}  // namespace driftdial::iso8601
