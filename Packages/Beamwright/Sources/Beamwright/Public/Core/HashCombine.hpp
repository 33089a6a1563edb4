#pragma once

// Order-dependent hash mixing shared by the package's value types. hashAppend also takes
// the standard containers the records hold: vectors and sets element by element, maps
// entry by entry, optionals as a presence flag followed by the value.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace beamwright {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombineValue(std::size_t& seed, const T& value) noexcept {
  hashCombine(seed, std::hash<T>{}(value));
}

template <typename T>
void hashAppend(std::size_t& seed, const T& value) noexcept;
template <typename T>
void hashAppend(std::size_t& seed, const std::optional<T>& value) noexcept;
template <typename Clock, typename Duration>
void hashAppend(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value) noexcept;
template <typename T, typename A>
void hashAppend(std::size_t& seed, const std::vector<T, A>& values) noexcept;
template <typename T, typename C>
void hashAppend(std::size_t& seed, const std::set<T, C>& values) noexcept;
template <typename K, typename V, typename C>
void hashAppend(std::size_t& seed, const std::map<K, V, C>& values) noexcept;

template <typename Clock, typename Duration>
void hashAppend(std::size_t& seed, const std::chrono::time_point<Clock, Duration>& value) noexcept {
  hashCombineValue(seed, value.time_since_epoch().count());
}

template <typename T>
void hashAppend(std::size_t& seed, const T& value) noexcept {
  hashCombineValue(seed, value);
}

template <typename T>
void hashAppend(std::size_t& seed, const std::optional<T>& value) noexcept {
  hashCombine(seed, value.has_value() ? 1 : 0);
  if (value) hashAppend(seed, *value);
}

template <typename T, typename A>
void hashAppend(std::size_t& seed, const std::vector<T, A>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& value : values) hashAppend(seed, value);
}

template <typename T, typename C>
void hashAppend(std::size_t& seed, const std::set<T, C>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& value : values) hashAppend(seed, value);
}

template <typename K, typename V, typename C>
void hashAppend(std::size_t& seed, const std::map<K, V, C>& values) noexcept {
  hashCombine(seed, values.size());
  for (const auto& [key, value] : values) {
    hashAppend(seed, key);
    hashAppend(seed, value);
  }
}

}  // namespace beamwright
