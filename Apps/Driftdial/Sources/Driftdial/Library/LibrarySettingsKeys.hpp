#pragma once

#include <QLatin1StringView>

namespace driftdial::LibrarySettingsKeys {

// The user's lists in the settings store.

// Ordered channel ids; the same key in the cloud key-value store and in the local mirror.
inline constexpr QLatin1StringView favorites{"favorites"};
// The wishlist document.
inline constexpr QLatin1StringView wishlist{"wishlist"};
// A wishlist document that could not be read, kept so a later add cannot destroy it.
inline constexpr QLatin1StringView wishlistUnreadableBackup{"wishlist_unreadable_backup"};

}  // namespace driftdial::LibrarySettingsKeys
