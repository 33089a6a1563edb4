#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"
#include "DriftdialCore/Library/FavoritesLogic.hpp"

namespace driftdial {

// What the panel's channel list shows, decided without any widget: the rows
// from top to bottom for one rebuild. The panel turns each row into widgets and
// looks up the keyed texts; everything that depends on the catalogue, the
// search, the open sections and the favourites is settled here.
//
// Pure functions over borrowed data: the rows point into `countries` and
// `favorites`, which must outlive them. Callable from any thread.
struct ChannelListLayout {
  enum class RowKind {
    welcome,         // banner; `country` is the home country whose broadcaster fills the text
    favoritesLabel,  // "⭐ " + favourites section label
    countryHeader,   // `country`, `expanded`, `count` = all its channels
    localHeader,     // `count` = its non-national channels
    channel,         // `channel` of `country`
    separator,
    sleep,  // the sleep-timer row; its text depends on the timer
    settings,
    quit,
  };

  struct Row {
    RowKind kind;
    const Country* country = nullptr;
    const Channel* channel = nullptr;
    bool expanded = false;
    std::size_t count = 0;
  };

  struct Input {
    const std::vector<Country>* countries = nullptr;
    std::string home;   // country code
    std::string query;  // as typed
    std::set<std::string> expandedCountries;
    const std::vector<FavoriteChannel>* favorites = nullptr;
    bool hasSeenWelcome = true;
  };

  static constexpr std::string_view nationalCategory = "national";

  // Every row of one rebuild. A welcome row, when present, is first; the
  // caller then records that the welcome was seen.
  static std::vector<Row> rows(const Input& input);

  // Home country first, then by broadcaster compared by code point; ties keep
  // catalogue order.
  static std::vector<const Country*> sortedCountries(const std::vector<Country>& countries, std::string_view home);

  // Whether the channel matches the lowercased query: its name lowercased, the
  // broadcaster lowercased, or the flag as it is, contains it.
  static bool matches(const Channel& channel, const Country& country, std::string_view lowercasedQuery);

  // "%d:%02d" of whole minutes and the remaining seconds.
  static std::string sleepRemainingText(std::int64_t seconds);
};

}  // namespace driftdial
