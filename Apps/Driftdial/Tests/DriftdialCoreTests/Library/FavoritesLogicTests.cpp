/*
 * Checks how FavoritesLogic edits its id list, and how resolveChannels turns stored ids into
 * channel-and-country pairs using a small catalogue. The tests read and write the public ids
 * vector directly, so they can plant a duplicate that addFavorite would never create.
 */
#include <gtest/gtest.h>

#include "DriftdialCore/Library/FavoritesLogic.hpp"

using driftdial::Channel;
using driftdial::Country;
using driftdial::FavoritesLogic;

namespace {

// Three countries. The XX entry reuses the se_p1 id, so resolving se_p1 must still give SE's P1.
std::vector<Country> catalogue() {
  auto channel = [](std::string id, std::string name) {
    // Only id and name vary; the other fields are fixed values that no test reads.
    return Channel{std::move(id), std::move(name), "https://x", "national", true, {}};
  };
  return {
      Country{"SE", "🇸🇪", "Sveriges Radio", {channel("se_p1", "P1"), channel("se_p2", "P2")}},
      Country{"GB", "🇬🇧", "BBC", {channel("gb_radio_1", "Radio 1"), channel("gb_hereford_&_worcester", "H&W")}},
      Country{"XX", "🏳", "Copy", {channel("se_p1", "Shadow P1")}},  // a later duplicate id never wins
  };
}

TEST(FavoritesLogicTest, addAppendsOnceToggleAddsAndRemovesEveryOccurrence) {
  FavoritesLogic logic;
  logic.addFavorite("se_p1");
  logic.addFavorite("gb_radio_1");
  logic.addFavorite("se_p1");
  EXPECT_EQ(logic.ids, (std::vector<std::string>{"se_p1", "gb_radio_1"}));
  logic.ids.push_back("se_p1");  // a stored list that somehow holds a duplicate
  // Toggling an id that is present removes both copies, not just the first one.
  logic.toggleFavorite("se_p1");
  EXPECT_EQ(logic.ids, (std::vector<std::string>{"gb_radio_1"}));
  logic.toggleFavorite("at_ö1");
  EXPECT_TRUE(logic.isFavorite("at_ö1"));
  EXPECT_FALSE(logic.isFavorite("AT_ö1"));  // exact, case-sensitive text
  logic.removeFavorite("absent");
  EXPECT_EQ(logic.ids, (std::vector<std::string>{"gb_radio_1", "at_ö1"}));
}

TEST(FavoritesLogicTest, resolvesInStoredOrderSkippingUnknownIdsAndKeepingDuplicates) {
  // Four ids go in: the unknown one is dropped and the repeated gb_radio_1 resolves twice, so 4 -
  // 1 = 3 results come back in stored order.
  const FavoritesLogic logic{{"gb_radio_1", "no_such_channel", "se_p1", "gb_radio_1"}};
  const auto resolved = logic.resolveChannels(catalogue());
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[0].channel.name, "Radio 1");
  EXPECT_EQ(resolved[0].country.code, "GB");
  EXPECT_EQ(resolved[1].channel.name, "P1");
  EXPECT_EQ(resolved[1].country.code, "SE");
  EXPECT_EQ(resolved[2].channel.id, "gb_radio_1");
  EXPECT_TRUE(FavoritesLogic{}.resolveChannels(catalogue()).empty());
}

}  // namespace
