#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace driftdial {

// A 128-bit UUID as stored documents carry it: the 8-4-4-4-12 hexadecimal
// form, written in upper case and read in either case. A plain value.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random (version 4) UUID from a per-thread generator seeded once by seededEngine().
  static Uuid random();
  // A random (version 4) UUID drawn from the given generator.
  static Uuid random(std::mt19937_64& engine);

  // A generator whose whole state comes from `nextWord` (std::random_device by
  // default) through a seed sequence: a single 32-bit seed would allow only
  // 2^32 different id sequences across all installations.
  static std::mt19937_64 seededEngine(const std::function<std::uint32_t()>& nextWord = {});

  // Exactly 36 characters with hyphens at 8, 13, 18 and 23; else nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace driftdial
