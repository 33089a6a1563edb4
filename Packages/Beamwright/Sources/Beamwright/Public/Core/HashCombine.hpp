#pragma once

// Order-dependent hash mixing shared by the package's value types (records hash through
// CastRecordHashing.hpp).

#include <cstddef>
#include <functional>

namespace beamwright {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombineValue(std::size_t& seed, const T& value) noexcept {
  hashCombine(seed, std::hash<T>{}(value));
}

}  // namespace beamwright
