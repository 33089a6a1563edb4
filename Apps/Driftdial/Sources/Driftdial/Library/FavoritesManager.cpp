/*
 * Keeps the favorite channel ids in a cloud key-value store and a local mirror, and resolves them
 * against the current catalogue. Every read goes back to the stores: favoriteIds prefers the cloud
 * list and falls back to the mirror. Each edit builds a FavoritesLogic from that list, changes it,
 * writes the result to both stores and calls onUpdate. Cloud pushes for the favorites key are
 * copied into the mirror and also reported through onUpdate.
 */
#include "Driftdial/Library/FavoritesManager.hpp"

#include "Driftdial/Library/ChannelStore.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

std::vector<std::string> toIds(const QStringList& list) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& id : list) ids.push_back(id.toStdString());
  return ids;
}

QStringList toList(const std::vector<std::string>& ids) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(ids.size()));
  for (const auto& id : ids) list.append(QString::fromStdString(id));
  return list;
}

}  // namespace

FavoritesManager::FavoritesManager(platform::UbiquitousKeyValueStore& cloudStore, platform::UserDefaults& localStore,
                                   const ChannelStore& channels, QObject* parent)
    : QObject(parent), cloudStore_(cloudStore), localStore_(localStore), channels_(channels) {
  connect(&cloudStore_, &platform::UbiquitousKeyValueStore::didChangeExternally, this,
          &FavoritesManager::cloudDidChange);
}

FavoritesManager& FavoritesManager::shared() {
  static auto* manager = new FavoritesManager(platform::UbiquitousKeyValueStore::shared(),
                                              platform::UserDefaults::shared(), ChannelStore::shared());
  return *manager;
}

std::vector<std::string> FavoritesManager::favoriteIds() const {
  // An empty cloud list is still taken, so the mirror is read only when the cloud holds no list
  // under the key.
  if (auto cloud = cloudStore_.stringArray(storageKey)) return toIds(*cloud);
  return toIds(localStore_.stringArray(storageKey).value_or(QStringList{}));
}

void FavoritesManager::addFavorite(const std::string& id) {
  FavoritesLogic logic{favoriteIds()};
  if (logic.isFavorite(id)) return;
  logic.addFavorite(id);
  save(logic.ids);
}

void FavoritesManager::toggleFavorite(const std::string& id) {
  FavoritesLogic logic{favoriteIds()};
  // Adding goes through addFavorite, which reads the ids again and saves only if the id is still
  // missing.
  if (!logic.isFavorite(id)) {
    addFavorite(id);
    return;
  }
  logic.removeFavorite(id);
  save(logic.ids);
}

std::vector<FavoriteChannel> FavoritesManager::favoriteChannels() const {
  return FavoritesLogic{favoriteIds()}.resolveChannels(channels_.countries());
}

void FavoritesManager::save(const std::vector<std::string>& ids) {
  const QStringList list = toList(ids);
  localStore_.setStringArray(storageKey, list);
  cloudStore_.setStringArray(storageKey, list);
  if (onUpdate) onUpdate();
}

void FavoritesManager::cloudDidChange(platform::UbiquitousKeyValueStore::ChangeReason reason,
                                      const QStringList& changedKeys) {
  using Reason = platform::UbiquitousKeyValueStore::ChangeReason;
  if (!changedKeys.contains(storageKey)) return;
  // Only server changes and the initial sync are handled; any other reason leaves the mirror
  // untouched and fires nothing.
  if (reason != Reason::ServerChange && reason != Reason::InitialSyncChange) return;
  // The mirror follows the cloud; nothing is merged.
  if (auto cloud = cloudStore_.stringArray(storageKey)) localStore_.setStringArray(storageKey, *cloud);
  // onUpdate fires even when the cloud holds no list and the mirror was left as it was.
  if (onUpdate) onUpdate();
}

}  // namespace driftdial
