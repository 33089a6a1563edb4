#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace beamwright {

// Enumerations whose cases travel as fixed texts (protocol strings, policy
// names). Each such enumeration specialises `CastRawValues<E>` with one table
// `values`, indexed by the case's underlying value, so the case order is the
// declaration order. Lookups are exact and case-sensitive: a text in other
// letter case, with a trailing space, or empty, names no case.
template <class E>
struct CastRawValues;

template <class E>
concept CastRawValueEnum = std::is_enum_v<E> && requires {
  { CastRawValues<E>::values.size() } -> std::convertible_to<std::size_t>;
};

template <CastRawValueEnum E>
constexpr std::string_view rawValue(E value) noexcept {
  const auto index = static_cast<std::size_t>(value);
  return index < CastRawValues<E>::values.size() ? CastRawValues<E>::values[index] : std::string_view{};
}

template <CastRawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) noexcept {
  const auto& values = CastRawValues<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace beamwright
