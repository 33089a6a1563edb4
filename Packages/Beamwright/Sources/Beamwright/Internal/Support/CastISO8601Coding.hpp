#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace beamwright {

// ISO 8601 internet date-time as the Cast wire carries release dates: UTC,
// whole seconds, zone written as "Z" ("2020-05-01T00:00:00Z"). Pure functions
// without shared state, so callers on any strand need no lock.
struct CastISO8601Coding {
  // Sub-second parts are dropped (truncated toward the earlier second).
  static std::string format(std::chrono::system_clock::time_point date);

  // Accepts "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" /
  // "-HH:MM"; anything else (fractions, missing zone, out-of-range fields)
  // gives no date.
  static std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);
};

}  // namespace beamwright
