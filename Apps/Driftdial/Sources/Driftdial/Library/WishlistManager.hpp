#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Driftdial/Library/LibrarySettingsKeys.hpp"
#include "DriftdialCore/Library/WishlistEntry.hpp"

namespace platform {
class UserDefaults;
}

namespace driftdial {

// WishlistManager: the recognised songs, newest first, at most maxEntries, as
// one JSON document (data value) under the defaults key "wishlist". Nothing is
// cached: every add reads, changes and writes the whole document. A stored
// document that does not decode reads as empty, but its bytes are first kept
// under unreadableBackupKey so the next add cannot destroy them.
// Borrows the defaults store, which must outlive it; main thread.
class WishlistManager {
 public:
  static constexpr QLatin1StringView storageKey = LibrarySettingsKeys::wishlist;
  static constexpr QLatin1StringView unreadableBackupKey = LibrarySettingsKeys::wishlistUnreadableBackup;
  static constexpr std::size_t maxEntries = 500;

  explicit WishlistManager(platform::UserDefaults& store);

  // Over the shared defaults; made on first use.
  static WishlistManager& shared();

  // Inserts the entry first (no duplicate test), keeps the newest 500, stores
  // the list, then calls onUpdate when set.
  void add(WishlistEntry entry);

  // Called on the caller's thread after each save; may be empty.
  std::function<void()> onUpdate;

 private:
  std::vector<WishlistEntry> loadEntries();
  void saveEntries(const std::vector<WishlistEntry>& entries);
  void keepUnreadable();

  platform::UserDefaults& store_;
};

}  // namespace driftdial
