/*
 * Tests ChannelListLayout, which turns a catalogue plus home country, expanded set, favourites,
 * welcome flag and query into the flat row list the panel draws. describe writes each row as a
 * short string so a whole layout compares in one expectation. "v" and ">" mark expanded and
 * collapsed country headers with their counts, and "local n" heads a country's non-national
 * channels. Every layout shown ends with separator, sleep, settings and quit.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "DriftdialCore/Panel/ChannelListLayout.hpp"

namespace driftdial {
namespace {

using Kind = ChannelListLayout::RowKind;

// One row as text, so a whole list compares in one expectation.
std::string describe(const ChannelListLayout::Row& row) {
  // Each kind reads only the fields it needs: country for welcome, header and channel rows, count
  // for headers, and channel for channel rows.
  switch (row.kind) {
    case Kind::welcome:
      return "welcome " + row.country->code;
    case Kind::favoritesLabel:
      return "favorites";
    case Kind::countryHeader:
      return std::string(row.expanded ? "v " : "> ") + row.country->code + " " + std::to_string(row.count);
    case Kind::localHeader:
      return "local " + std::to_string(row.count);
    case Kind::channel:
      return row.country->code + "|" + row.channel->id;
    case Kind::separator:
      return "--";
    case Kind::sleep:
      return "sleep";
    case Kind::settings:
      return "settings";
    case Kind::quit:
      return "quit";
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return "?";
}

std::vector<std::string> describe(const std::vector<ChannelListLayout::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(describe(row));
  return out;
}

std::vector<std::string> headers(const std::vector<ChannelListLayout::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    if (row.kind == Kind::countryHeader) out.push_back(row.country->code);
  }
  return out;
}

// Uses a loopback URL and default flags, so each test channel differs only in id, name and
// category.
Channel channel(std::string id, std::string name, std::string category) {
  return Channel{std::move(id), std::move(name), "http://127.0.0.1:1/" + id, std::move(category), false, std::nullopt};
}

// A small catalogue whose countries show every kind of section.
std::vector<Country> smallCatalogue() {
  // SE has two nationals and one local, and NO has one of each. XX has no nationals, and its
  // regional channel is counted and listed with the locals, giving "local 2".
  return {
      Country{"SE",
              "🇸🇪",
              "Sveriges Radio",
              {channel("se_p1", "P1", "national"), channel("se_p4_gvl", "P4 Gävleborg", "local"),
               channel("se_p2", "P2", "national")}},
      Country{"NO", "🇳🇴", "NRK", {channel("no_p1", "NRK P1", "national"), channel("no_l", "NRK Lokal", "local")}},
      Country{"XX", "🏳️", "Only Locals", {channel("xx_a", "A", "local"), channel("xx_b", "B", "regional")}},
  };
}

TEST(ChannelListLayout, unsearchedCountryOrderIsHomeThenBroadcasterByCodePoint) {
  // SE comes first as home, then the rest follow by broadcaster name compared code point by code
  // point, not by country code.
  const auto sorted = ChannelListLayout::sortedCountries(embeddedChannels(), "SE");
  std::vector<std::string> codes;
  for (const Country* country : sorted) codes.push_back(country->code);
  EXPECT_EQ(codes, (std::vector<std::string>{"SE", "GB", "DK", "DE", "EE", "GR", "LT", "LV", "NL", "NO", "AT",
                                             "PL", "BE", "PT", "SI", "IE", "FR", "IS", "CH", "FI", "CZ"}));

  // Without the home country in the catalogue every country sorts by broadcaster.
  const auto noHome = ChannelListLayout::sortedCountries(embeddedChannels(), "US");
  // Without SE as home, GB leads and CZ ends, matching the home order with SE removed.
  EXPECT_EQ(noHome.front()->code, "GB");
  EXPECT_EQ(noHome.back()->code, "CZ");
}

TEST(ChannelListLayout, homeSectionListsLocalsButForeignSectionsOnlyCountThem) {
  const auto countries = smallCatalogue();
  ChannelListLayout::Input input;
  input.countries = &countries;
  input.home = "SE";
  // As home, SE lists its nationals and then its locals under "local 1". Foreign NO lists its
  // nationals but only counts its local. XX has only the "local 2" header.
  input.expandedCountries = {"SE", "NO", "XX"};
  EXPECT_EQ(describe(ChannelListLayout::rows(input)),
            (std::vector<std::string>{"v SE 3", "SE|se_p1", "SE|se_p2", "local 1", "SE|se_p4_gvl", "v NO 2", "NO|no_p1",
                                      "local 1", "v XX 2", "local 2", "--", "sleep", "settings", "quit"}));

  input.expandedCountries = {"SE"};
  input.home = "XX";  // a home country without nationals lists only its locals
  // XX comes first as home, though collapsed. SE, now foreign, lists its nationals and only counts
  // its local.
  EXPECT_EQ(describe(ChannelListLayout::rows(input)),
            (std::vector<std::string>{"> XX 2", "> NO 2", "v SE 3", "SE|se_p1", "SE|se_p2", "local 1", "--", "sleep",
                                      "settings", "quit"}));
  input.expandedCountries = {"XX"};
  // The expanded home XX lists both of its non-national channels under the local header.
  EXPECT_EQ(describe(ChannelListLayout::rows(input)),
            (std::vector<std::string>{"v XX 2", "local 2", "XX|xx_a", "XX|xx_b", "> NO 2", "> SE 3", "--", "sleep",
                                      "settings", "quit"}));
}

TEST(ChannelListLayout, searchListsMatchesInCatalogueOrderUnderOpenHeaders) {
  ChannelListLayout::Input input;
  input.countries = &embeddedChannels();
  input.home = "SE";
  input.query = "P1";
  // Headers follow the home-then-broadcaster order, and all are forced open while searching.
  const auto rows = ChannelListLayout::rows(input);
  EXPECT_EQ(headers(rows), (std::vector<std::string>{"SE", "NO", "DK"}));
  std::map<std::string, int> perCountry;
  for (const auto& row : rows) {
    if (row.kind == Kind::countryHeader) {
      EXPECT_TRUE(row.expanded);
    }
    if (row.kind == Kind::channel) ++perCountry[row.country->code];
  }
  // Only matching channels are listed: one each in SE and DK, fourteen in NO.
  EXPECT_EQ(perCountry, (std::map<std::string, int>{{"SE", 1}, {"NO", 14}, {"DK", 1}}));
  EXPECT_EQ(rows.back().kind, Kind::quit);

  // The broadcaster matches in any case; a pasted flag lists its whole country.
  input.query = "RADIO FRANCE";
  for (const auto& row : ChannelListLayout::rows(input)) {
    if (row.kind == Kind::channel) {
      EXPECT_EQ(row.country->code, "FR");
    }
  }
  // This assumes the embedded catalogue starts with Sweden. Its flag matches every Swedish
  // channel, so the count equals Sweden's whole list.
  const Country& sweden = embeddedChannels().front();
  input.query = sweden.flag;
  std::size_t swedish = 0;
  for (const auto& row : ChannelListLayout::rows(input)) {
    if (row.kind == Kind::channel) ++swedish;
  }
  EXPECT_EQ(swedish, sweden.channels.size());

  // No match: only the fixed rows, no favourites even when there are some.
  const auto countries = smallCatalogue();
  const std::vector<FavoriteChannel> favorites{{countries[0].channels[0], countries[0]}};
  input.countries = &countries;
  input.favorites = &favorites;
  input.query = "zzz";
  // While searching, favourites and headers are left out, and with no match only the fixed tail
  // remains.
  EXPECT_EQ(describe(ChannelListLayout::rows(input)), (std::vector<std::string>{"--", "sleep", "settings", "quit"}));
}

TEST(ChannelListLayout, favouritesAndWelcomeLeadTheUnsearchedList) {
  const auto countries = smallCatalogue();
  // Favourites keep the given order (NO before SE), not catalogue order, and may be locals.
  const std::vector<FavoriteChannel> favorites{{countries[1].channels[0], countries[1]},
                                               {countries[0].channels[1], countries[0]}};
  ChannelListLayout::Input input;
  input.countries = &countries;
  input.home = "SE";
  input.favorites = &favorites;
  input.hasSeenWelcome = false;
  // The unsearched order is welcome for home, the favourites block and a separator, then every
  // country collapsed with home first.
  EXPECT_EQ(describe(ChannelListLayout::rows(input)),
            (std::vector<std::string>{"welcome SE", "favorites", "NO|no_p1", "SE|se_p4_gvl", "--", "> SE 3", "> NO 2",
                                      "> XX 2", "--", "sleep", "settings", "quit"}));

  // No welcome without the home country in the catalogue, nor while searching.
  input.home = "DE";
  // DE is not in the small catalogue, so no welcome row leads.
  EXPECT_NE(describe(ChannelListLayout::rows(input)).front(), "welcome DE");
  input.home = "SE";
  input.query = "p";
  EXPECT_NE(describe(ChannelListLayout::rows(input)).front(), "welcome SE");
}

TEST(ChannelListLayout, sleepTimeReadsMinutesAndPaddedSeconds) {
  // 725 s is 12 min 5 s. Minutes never wrap into hours, so 7200 s reads "120:00".
  EXPECT_EQ(ChannelListLayout::sleepRemainingText(725), "12:05");
  EXPECT_EQ(ChannelListLayout::sleepRemainingText(59), "0:59");
  EXPECT_EQ(ChannelListLayout::sleepRemainingText(7200), "120:00");
}

}  // namespace
}  // namespace driftdial
