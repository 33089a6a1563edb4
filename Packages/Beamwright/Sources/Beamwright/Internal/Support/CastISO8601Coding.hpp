#pragma once
// CastISO8601Coding: the package's one ISO 8601 date form, the internet
// date-time "2024-05-06T07:08:09Z": full date and time, no fractional seconds,
// written in UTC. Reading accepts that form with "Z" or a "+hh:mm"/"-hh:mm"
// offset and nothing else. Pure functions without shared state: safe from any
// thread without a lock.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace beamwright::CastISO8601Coding {

// Whole seconds (earlier instant for a fraction), UTC with "Z".
std::string string(std::chrono::system_clock::time_point date);

// std::nullopt when `text` is not exactly in the internet date-time form.
std::optional<std::chrono::system_clock::time_point> date(std::string_view text);

} // namespace beamwright::CastISO8601Coding
