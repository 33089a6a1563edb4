/*
 * Stores the wishlist as one encoded document under a single key of the local defaults. Each add
 * loads and decodes the document, adds the entry through a WishlistLogic built with maxEntries,
 * encodes the result back over the key and calls onUpdate. A document that cannot be decoded is
 * copied once to a backup key before the list is treated as empty.
 */
#include "Driftdial/Library/WishlistManager.hpp"

#include "DriftdialCore/Library/WishlistLogic.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

WishlistManager::WishlistManager(platform::UserDefaults& store) : store_(store) {}

WishlistManager& WishlistManager::shared() {
  static auto* manager = new WishlistManager(platform::UserDefaults::shared());
  return *manager;
}

void WishlistManager::add(WishlistEntry entry) {
  WishlistLogic list(loadEntries(), maxEntries);
  list.add(std::move(entry));
  saveEntries(list.entries);
  if (onUpdate) onUpdate();
}

std::vector<WishlistEntry> WishlistManager::loadEntries() {
  // A missing key is an empty list and is not backed up.
  if (!store_.contains(storageKey)) return {};
  if (const auto bytes = store_.data(storageKey)) {
    if (auto entries = WishlistLogic::decode(std::string_view(bytes->constData(), bytes->size()))) {
      return std::move(*entries);
    }
  }
  // add writes over the key right after this, so the unreadable value must be copied away first.
  keepUnreadable();
  return {};
}

// The first unreadable document is the one most likely to hold the user's
// songs; a later one (written over it by hand, say) does not replace it.
void WishlistManager::keepUnreadable() {
  if (store_.contains(unreadableBackupKey)) return;
  // The value is copied as raw bytes when it reads as data; otherwise a JSON value under the key
  // is kept.
  if (const auto bytes = store_.data(storageKey)) {
    store_.setData(unreadableBackupKey, *bytes);
  } else if (const auto value = store_.json(storageKey)) {
    store_.setJson(unreadableBackupKey, *value);
  }
}

void WishlistManager::saveEntries(const std::vector<WishlistEntry>& entries) {
  const std::string document = WishlistLogic(entries, maxEntries).encode();
  store_.setData(storageKey, QByteArray(document.data(), static_cast<qsizetype>(document.size())));
}

}  // namespace driftdial
