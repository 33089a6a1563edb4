#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace driftdial {

// A 128-bit UUID as stored documents carry it: the 8-4-4-4-12 hexadecimal
// form, written in upper case and read in either case. A plain value.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random (version 4) UUID.
  static Uuid random();

  // Exactly 36 characters with hyphens at 8, 13, 18 and 23; else nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace driftdial
