#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriftdialCore/Library/WishlistEntry.hpp"

namespace driftdial {

// The wishlist's list rules and document codec without storage: newest first,
// capped at maxEntries, no duplicate test. The document is a JSON array of
// entries. A value with one owner at a time; not thread-safe.
class WishlistLogic {
 public:
  WishlistLogic(std::vector<WishlistEntry> initial, std::size_t maxEntries)
      : entries(std::move(initial)), maxEntries_(maxEntries) {}

  // Inserts as the newest; the oldest fall off past the cap.
  void add(WishlistEntry entry);

  // Removes every entry with this id.
  void remove(const Uuid& id);

  // Compact JSON array of `entries`.
  std::string encode() const;

  // nullopt for malformed JSON, a non-array, a missing or mistyped required
  // key, a bad UUID or a date that is not a whole-second ISO 8601 date-time.
  static std::optional<std::vector<WishlistEntry>> decode(std::string_view json);

  std::size_t maxEntries() const { return maxEntries_; }

  std::vector<WishlistEntry> entries;

 private:
  std::size_t maxEntries_;
};

}  // namespace driftdial
