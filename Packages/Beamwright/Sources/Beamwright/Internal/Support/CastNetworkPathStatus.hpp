#pragma once
// CastNetworkPathStatus: whether the host has a usable network path. The raw
// values are the texts the session runtime's log entries carry.

#include <array>
#include <optional>
#include <string_view>

namespace beamwright {

enum class CastNetworkPathStatus { satisfied, unsatisfied, requiresConnection, unknown };

inline constexpr std::array<std::string_view, 4> castNetworkPathStatusRawValues{"satisfied", "unsatisfied",
                                                                                "requiresConnection", "unknown"};

constexpr std::string_view rawValue(CastNetworkPathStatus status) {
  return castNetworkPathStatusRawValues[static_cast<std::size_t>(status)];
}

constexpr std::optional<CastNetworkPathStatus> castNetworkPathStatus(std::string_view raw) {
  for (std::size_t i = 0; i < castNetworkPathStatusRawValues.size(); ++i) {
    if (castNetworkPathStatusRawValues[i] == raw) {
      return static_cast<CastNetworkPathStatus>(i);
    }
  }
  return std::nullopt;
}

}  // namespace beamwright
