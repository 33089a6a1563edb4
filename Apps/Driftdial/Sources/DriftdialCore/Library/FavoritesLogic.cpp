/*
 * Keeps the favorites as a plain vector of ids. Membership is a linear scan, so add, remove and
 * toggle each cost one pass over ids. resolveChannels walks the catalogue once for each stored id.
 */
#include "DriftdialCore/Library/FavoritesLogic.hpp"

#include <algorithm>

namespace driftdial {

bool FavoritesLogic::isFavorite(const std::string& id) const {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void FavoritesLogic::addFavorite(const std::string& id) {
  // Adding an id that is already present leaves both the list and its order unchanged.
  if (!isFavorite(id)) ids.push_back(id);
}

void FavoritesLogic::removeFavorite(const std::string& id) { std::erase(ids, id); }

void FavoritesLogic::toggleFavorite(const std::string& id) {
  if (isFavorite(id)) {
    removeFavorite(id);
  } else {
    addFavorite(id);
  }
}

std::vector<FavoriteChannel> FavoritesLogic::resolveChannels(const std::vector<Country>& countries) const {
  std::vector<FavoriteChannel> resolved;
  for (const auto& id : ids) {
    // The immediately invoked lambda lets return leave both nested loops at the first match, so a
    // channel id that appears again later in the catalogue is added only once per favorite.
    [&] {
      for (const auto& country : countries) {
        for (const auto& channel : country.channels) {
          if (channel.id == id) {
            resolved.push_back({channel, country});
            return;
          }
        }
      }
    }();
  }
  return resolved;
}

}  // namespace driftdial
