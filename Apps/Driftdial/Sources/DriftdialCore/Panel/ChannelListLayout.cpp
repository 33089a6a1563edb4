/*
 * Builds the channel list's rows for one rebuild from borrowed catalogue and favourites data. rows
 * picks one of two layouts: with a query, only matching channels grouped under their countries in
 * catalogue order; without one, the favourites, then every country ordered by sortedCountries,
 * with open countries listing their channels. Either layout may begin with a welcome banner, and
 * both end with the same fixed tail. Rows hold pointers into the input vectors, so those must stay
 * alive and unchanged while the rows are used.
 */
#include "DriftdialCore/Panel/ChannelListLayout.hpp"

#include <algorithm>
#include <cstdio>

#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {

namespace {

bool isNational(const Channel& channel) { return channel.category == ChannelListLayout::nationalCategory; }

}  // namespace

std::vector<const Country*> ChannelListLayout::sortedCountries(const std::vector<Country>& countries,
                                                               std::string_view home) {
  std::vector<const Country*> sorted;
  sorted.reserve(countries.size());
  // The pointers point into `countries` itself, so the result is only valid while that vector is
  // neither resized nor destroyed.
  for (const Country& country : countries) sorted.push_back(&country);
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned: for UTF-8 that is code-point order.
  std::stable_sort(sorted.begin(), sorted.end(), [home](const Country* a, const Country* b) {
    const bool aHome = a->code == home;
    const bool bHome = b->code == home;
    // The home country goes before every other; when neither or both are home, broadcaster order
    // decides.
    if (aHome != bHome) return aHome;
    return a->broadcaster < b->broadcaster;
  });
  return sorted;
}

bool ChannelListLayout::matches(const Channel& channel, const Country& country, std::string_view lowercasedQuery) {
  // rows only calls this with a non-empty query; an empty one would match every channel. The flag
  // is compared exactly as stored.
  return unicode_text::lowercased(channel.name).find(lowercasedQuery) != std::string::npos ||
         unicode_text::lowercased(country.broadcaster).find(lowercasedQuery) != std::string::npos ||
         country.flag.find(lowercasedQuery) != std::string::npos;
}

std::vector<ChannelListLayout::Row> ChannelListLayout::rows(const Input& input) {
  // These static empty vectors let a null pointer in Input read as an empty list without a check
  // at each use.
  static const std::vector<Country> noCountries;
  static const std::vector<FavoriteChannel> noFavorites;
  const auto& countries = input.countries != nullptr ? *input.countries : noCountries;
  const auto& favorites = input.favorites != nullptr ? *input.favorites : noFavorites;
  const std::string q = unicode_text::lowercased(input.query);

  std::vector<Row> rows;
  // The banner only appears before anything is typed, and only when the home code is found in the
  // catalogue; otherwise there is no welcome row.
  if (!input.hasSeenWelcome && q.empty()) {
    const auto home = std::find_if(countries.begin(), countries.end(),
                                   [&](const Country& country) { return country.code == input.home; });
    if (home != countries.end()) rows.push_back(Row{RowKind::welcome, &*home});
  }

  if (!q.empty()) {
    for (const Country& country : countries) {
      std::vector<const Channel*> hits;
      for (const Channel& channel : country.channels) {
        if (matches(channel, country, q)) hits.push_back(&channel);
      }
      if (hits.empty()) continue;
      // In search mode every country with a hit is shown open, and its count is all its channels,
      // not just the hits: a country with 12 channels and 2 matches gets a header saying 12 and
      // then 2 channel rows. Favourites are left out while searching.
      rows.push_back(Row{RowKind::countryHeader, &country, nullptr, true, country.channels.size()});
      for (const Channel* channel : hits) rows.push_back(Row{RowKind::channel, &country, channel});
    }
  } else {
    if (!favorites.empty()) {
      rows.push_back(Row{RowKind::favoritesLabel});
      for (const FavoriteChannel& favorite : favorites) {
        rows.push_back(Row{RowKind::channel, &favorite.country, &favorite.channel});
      }
      rows.push_back(Row{RowKind::separator});
    }
    // A closed country contributes only its header.
    for (const Country* country : sortedCountries(countries, input.home)) {
      const bool expanded = input.expandedCountries.count(country->code) > 0;
      rows.push_back(Row{RowKind::countryHeader, country, nullptr, expanded, country->channels.size()});
      if (!expanded) continue;
      for (const Channel& channel : country->channels) {
        if (isNational(channel)) rows.push_back(Row{RowKind::channel, country, &channel});
      }
      const auto locals = static_cast<std::size_t>(std::count_if(country->channels.begin(), country->channels.end(),
                                                                 [](const Channel& c) { return !isNational(c); }));
      // With no local channels the local header is skipped too.
      if (locals == 0) continue;
      rows.push_back(Row{RowKind::localHeader, country, nullptr, false, locals});
      // Every open country shows its local header and count, but only the home country lists those
      // channels; for the others the header stands alone.
      if (country->code != input.home) continue;
      for (const Channel& channel : country->channels) {
        if (!isNational(channel)) rows.push_back(Row{RowKind::channel, country, &channel});
      }
    }
  }

  // The tail is added in both modes, so an empty catalogue with no favourites and no welcome
  // yields exactly these four rows.
  rows.push_back(Row{RowKind::separator});
  rows.push_back(Row{RowKind::sleep});
  rows.push_back(Row{RowKind::settings});
  rows.push_back(Row{RowKind::quit});
  return rows;
}

std::string ChannelListLayout::sleepRemainingText(std::int64_t seconds) {
  // A negative time clamps to "0:00"; 125 gives "2:05" and 3600 gives "60:00", because minutes
  // never roll over into hours.
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace driftdial
