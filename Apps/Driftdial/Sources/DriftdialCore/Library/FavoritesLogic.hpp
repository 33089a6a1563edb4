#pragma once

#include <string>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"

namespace driftdial {

// One resolved favorite: the channel and the country it was found in.
struct FavoriteChannel {
  Channel channel;
  Country country;
  bool operator==(const FavoriteChannel&) const = default;
};

// The favorites list rules without any storage: ids in the order they were
// added, added at the end without duplicates, removed in every occurrence, and
// resolved in stored order against a catalogue (first match over countries then
// channels; ids without a channel are skipped). Ids compare as exact text.
struct FavoritesLogic {
  std::vector<std::string> ids;

  bool isFavorite(const std::string& id) const;
  void addFavorite(const std::string& id);
  void removeFavorite(const std::string& id);
  void toggleFavorite(const std::string& id);
  std::vector<FavoriteChannel> resolveChannels(const std::vector<Country>& countries) const;
};

}  // namespace driftdial
