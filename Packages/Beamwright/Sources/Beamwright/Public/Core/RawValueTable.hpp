#pragma once

// Enumerations with wire strings: an `enum class` whose cases run 0..N-1 in declaration
// order, plus one specialisation of RawValueTable holding the raw strings in that order:
//
//   enum class CastStreamType { buffered, live, none, unknown };
//   template <> struct RawValueTable<CastStreamType> {
//     static constexpr std::array<std::string_view, 4> values{"BUFFERED", "LIVE", "NONE", "UNKNOWN"};
//   };
//
// rawValue() and fromRawValue() then work for it, and the JSON layer codes it as its raw
// string, rejecting any other text.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace beamwright {

template <typename E>
struct RawValueTable;

template <typename E>
concept RawValueEnum = requires {
  RawValueTable<E>::values;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) noexcept {
  return RawValueTable<E>::values[static_cast<std::size_t>(value)];
}

// The case whose raw string equals `text` exactly (case-sensitive), or nothing.
template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) noexcept {
  const auto& values = RawValueTable<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace beamwright
