#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "Driftdial/Library/LibrarySettingsKeys.hpp"
#include "DriftdialCore/Library/FavoritesLogic.hpp"
#include "Platform/UbiquitousKeyValueStore/UbiquitousKeyValueStore.hpp"

namespace platform {
class UserDefaults;
}

namespace driftdial {

class ChannelStore;

// The user's favorite channels: an ordered list of channel ids under "favorites"
// in the cloud key-value store, mirrored in the local defaults. Reads take the
// cloud value whenever it is a list of texts (even an empty one), else the
// mirror; writes go to the mirror, then the cloud. A change of "favorites" from
// elsewhere (server change or initial sync) is copied to the mirror. Nothing is
// cached: the stores are the only copy.
//
// Main thread only. The stores and the channel store must outlive the manager;
// onUpdate (fired after every save and every handled cloud change) must capture
// its owner weakly.
class FavoritesManager : public QObject {
  Q_OBJECT
 public:
  static constexpr QLatin1StringView storageKey = LibrarySettingsKeys::favorites;

  FavoritesManager(platform::UbiquitousKeyValueStore& cloudStore, platform::UserDefaults& localStore,
                   const ChannelStore& channels, QObject* parent = nullptr);

  // Created on first use over the shared stores and catalogue, never destroyed.
  static FavoritesManager& shared();

  std::function<void()> onUpdate;

  void toggleFavorite(const std::string& id);
  void addFavorite(const std::string& id);
  std::vector<std::string> favoriteIds() const;
  // The favorites found in the current catalogue, in stored order.
  std::vector<FavoriteChannel> favoriteChannels() const;

 private:
  void save(const std::vector<std::string>& ids);
  void cloudDidChange(platform::UbiquitousKeyValueStore::ChangeReason reason, const QStringList& changedKeys);

  platform::UbiquitousKeyValueStore& cloudStore_;
  platform::UserDefaults& localStore_;
  const ChannelStore& channels_;
};

}  // namespace driftdial
