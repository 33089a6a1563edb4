/*
 * Tests home-country detection from a Locale, catalogue search, and how POSIX locale names and
 * environment variables become a Locale. detectHomeCountry uses the region when it is a supported
 * country, otherwise the language map, and falls back to GB. search folds case on both sides and
 * returns results per country in catalogue order. A country whose broadcaster or code matches
 * keeps every channel; otherwise only channels whose names contain the query are kept. Many
 * expectations depend on the exact content and order of embeddedChannels().
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DriftdialCore/Library/CountryDetection.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {
namespace {

// Shorthand so test tables can write locale("de", "CH") or use nullopt for a missing part.
Locale locale(std::optional<std::string> language, std::optional<std::string> region) {
  return Locale{std::move(language), std::move(region)};
}

TEST(CountryDetection, detectsTheHomeCountryRegionFirstThenLanguage) {
  struct Case {
    Locale locale;
    const char* expected;
  };
  // Traces: de/US has an unsupported region, so the language map gives DE. it/IT matches neither
  // the region nor the map, so it ends at GB. sv/FI uses the region FI over the language. de/ch
  // fails the region because of case, then the language gives DE.
  const Case cases[] = {
      {locale("de", "CH"), "CH"},
      {locale("de", "US"), "DE"},
      {locale("en", "US"), "GB"},
      {locale("nn", std::nullopt), "NO"},
      {locale("nb", std::nullopt), "NO"},
      {locale("it", "IT"), "GB"},
      {locale(std::nullopt, std::nullopt), "GB"},
      {locale("sv", "FI"), "FI"},
      {locale("sv", "US"), "SE"},
      {locale("ga", std::nullopt), "IE"},
      {locale("fr", "BE"), "BE"},
      {locale(std::nullopt, "AT"), "AT"},
      {locale("de", "ch"), "DE"},  // region compared exactly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountryDetection::detectHomeCountry(c.locale), c.expected)
        << c.locale.languageCode.value_or("-") << "/" << c.locale.regionCode.value_or("-");
  }
}

TEST(CountryDetection, languageMapHasEighteenEntriesAndNoEnglish) {
  // Every mapped language must point at a supported country. English has no entry, so en with an
  // unsupported region reaches GB only through the fallback.
  const auto& map = CountryDetection::languageToCountry();
  EXPECT_EQ(map.size(), 18u);
  EXPECT_EQ(map.count("en"), 0u);
  for (const auto& [language, country] : map) {
    const auto& supported = CountryDetection::supportedCountries();
    EXPECT_NE(std::find(supported.begin(), supported.end(), country), supported.end()) << language;
  }
}

TEST(CountryDetection, broadcasterFallsBackToTheCode) {
  // The code lookup is exact: an unknown code, a lowercase code or an empty catalogue returns the
  // code itself.
  EXPECT_EQ(CountryDetection::broadcaster("SE", embeddedChannels()), "Sveriges Radio");
  EXPECT_EQ(CountryDetection::broadcaster("XX", embeddedChannels()), "XX");
  EXPECT_EQ(CountryDetection::broadcaster("se", embeddedChannels()), "se");
  EXPECT_EQ(CountryDetection::broadcaster("SE", {}), "SE");
}

// (country code, channel names) per result pair, for compact expectations.
std::vector<std::pair<std::string, std::vector<std::string>>> summary(
    const std::vector<CountryDetection::SearchResult>& results) {
  // Flattens results to (code, names) pairs so a whole search can be compared with one literal.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& result : results) {
    std::vector<std::string> names;
    for (const auto& channel : result.channels) names.push_back(channel.name);
    out.emplace_back(result.country.code, names);
  }
  return out;
}

// Names of one country's channels in catalogue order, or an empty list when the code is absent.
std::vector<std::string> namesOf(const std::string& code) {
  std::vector<std::string> names;
  for (const auto& country : embeddedChannels()) {
    if (country.code != code) continue;
    for (const auto& channel : country.channels) names.push_back(channel.name);
  }
  return names;
}

TEST(CountryDetectionSearch, emptyQueryFindsNothing) {
  EXPECT_TRUE(CountryDetection::search("", embeddedChannels()).empty());
}

TEST(CountryDetectionSearch, matchesChannelNamesCaseInsensitively) {
  using Summary = decltype(summary({}));
  // The upper-case query "P4 MALMÖ" still matches, so case folding covers non-ASCII letters such
  // as Ö.
  EXPECT_EQ(summary(CountryDetection::search("p4 malm", embeddedChannels())), (Summary{{"SE", {"P4 Malmöhus"}}}));
  EXPECT_EQ(summary(CountryDetection::search("P4 MALMÖ", embeddedChannels())), (Summary{{"SE", {"P4 Malmöhus"}}}));
  // No diacritic folding: "malmo" does not find Malmöhus.
  EXPECT_TRUE(CountryDetection::search("p4 malmo", embeddedChannels()).empty());
  // No trimming: the trailing space must be in the name.
  EXPECT_EQ(summary(CountryDetection::search("p4 ", embeddedChannels())).size(), 2u);
  // "p4 " with a trailing space finds two results, but "malmöhus " finds none, because no name has
  // a space after Malmöhus.
  EXPECT_TRUE(CountryDetection::search("malmöhus ", embeddedChannels()).empty());
}

TEST(CountryDetectionSearch, p1FindsThreeCountries) {
  // Sweden has a channel named exactly P1, Norway has 14 names starting with NRK P1, and Denmark
  // has DR P1. They appear in catalogue order, and GB in between has no match.
  auto results = CountryDetection::search("P1", embeddedChannels());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].country.code, "SE");
  EXPECT_EQ(summary(results)[0].second, std::vector<std::string>{"P1"});
  EXPECT_EQ(results[1].country.code, "NO");
  EXPECT_EQ(results[1].channels.size(), 14u);
  for (const auto& channel : results[1].channels) {
    EXPECT_EQ(channel.name.rfind("NRK P1", 0), 0u) << channel.name;
  }
  EXPECT_EQ(results[2].country.code, "DK");
  EXPECT_EQ(summary(results)[2].second, std::vector<std::string>{"DR P1"});
}

TEST(CountryDetectionSearch, broadcasterOrCodeMatchKeepsEveryChannel) {
  // "bbc" matches GB's broadcaster, so every GB channel is returned in catalogue order, and the
  // result's country equals catalogue entry 1.
  auto bbc = CountryDetection::search("bbc", embeddedChannels());
  ASSERT_EQ(bbc.size(), 1u);
  EXPECT_EQ(summary(bbc)[0], std::make_pair(std::string("GB"), namesOf("GB")));
  EXPECT_EQ(bbc[0].country, embeddedChannels()[1]);

  auto sveriges = CountryDetection::search("SVERIGES", embeddedChannels());
  ASSERT_EQ(sveriges.size(), 1u);
  EXPECT_EQ(sveriges[0].channels.size(), 52u);

  // "se" matches Sweden's code, so Sweden keeps all 52 channels. The other six countries appear
  // only through names containing "se", such as Radio Essex, Yle Seinäjoki and MDR Sachsen.
  auto se = summary(CountryDetection::search("se", embeddedChannels()));
  std::vector<std::string> codes;
  for (const auto& [code, names] : se) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<std::string>{"SE", "GB", "FI", "FR", "DE", "CZ", "GR"}));
  EXPECT_EQ(se[0].second.size(), 52u);
  for (std::size_t i = 1; i < se.size(); ++i) {
    for (const auto& name : se[i].second) {
      // The check lowercases first, so "Sachsen" counts as containing "se".
      EXPECT_NE(unicode_text::lowercased(name).find("se"), std::string::npos) << se[i].first << " " << name;
    }
  }
  EXPECT_NE(std::find(se[1].second.begin(), se[1].second.end(), "Radio Essex"), se[1].second.end());
  EXPECT_NE(std::find(se[2].second.begin(), se[2].second.end(), "Yle Seinäjoki"), se[2].second.end());
  EXPECT_NE(std::find(se[4].second.begin(), se[4].second.end(), "MDR Sachsen"), se[4].second.end());
}

TEST(CountryDetectionSearch, nonAsciiQueriesMatchAcrossCase) {
  // Upper-case Cyrillic folds to match the lower-case id text. Only the Polish catalogue has this
  // channel.
  auto results = CountryDetection::search("УКРАЇНСЬКЕ", embeddedChannels());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].channels.at(0).id, "pl_українське_радіо");
  // "české" is not part of the broadcaster "Český rozhlas": only the channel matches.
  auto czech = CountryDetection::search("ČESKÉ", embeddedChannels());
  ASSERT_EQ(czech.size(), 1u);
  EXPECT_EQ(czech[0].channels.size(), 1u);
  EXPECT_EQ(czech[0].channels[0].name, "České Budějovice");
}

TEST(Locale, readsPosixNamesWithoutGuessingARegion) {
  struct Case {
    const char* name;
    Locale expected;
  };
  // The language comes before '_' or '-'. Anything after '.' or '@' is dropped, and the region is
  // uppercased ("pt-br" gives BR). C, POSIX, empty text and a path give nothing. The numeric
  // region 419 is kept, but the word Sweden is not taken as a region.
  const Case cases[] = {
      {"sv_SE.UTF-8", locale("sv", "SE")},
      {"de_AT", locale("de", "AT")},
      {"de_CH.utf8@euro", locale("de", "CH")},
      {"nn_NO@nynorsk", locale("nn", "NO")},
      {"en", locale("en", std::nullopt)},
      {"fr.UTF-8", locale("fr", std::nullopt)},
      {"pt-br", locale("pt", "BR")},
      {"es_419", locale("es", "419")},
      {"C", locale(std::nullopt, std::nullopt)},
      {"C.UTF-8", locale(std::nullopt, std::nullopt)},
      {"POSIX", locale(std::nullopt, std::nullopt)},
      {"", locale(std::nullopt, std::nullopt)},
      {"sv_Sweden", locale("sv", std::nullopt)},
      {"/etc/weird", locale(std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) EXPECT_EQ(Locale::fromPosixName(c.name), c.expected) << c.name;
}

TEST(Locale, environmentPrecedenceIsLcAllThenLcMessagesThenLang) {
  // Builds a Locale from a map-backed lookup, where a missing variable reads as nullopt.
  auto from = [](std::map<std::string, std::string> env) {
    return Locale::fromEnvironment([env](const char* name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  };
  EXPECT_EQ(from({{"LC_ALL", "da_DK"}, {"LC_MESSAGES", "sv_SE"}, {"LANG", "de_DE"}}), locale("da", "DK"));
  // An empty LC_ALL counts as unset, so LC_MESSAGES decides.
  EXPECT_EQ(from({{"LC_ALL", ""}, {"LC_MESSAGES", "sv_SE"}, {"LANG", "de_DE"}}), locale("sv", "SE"));
  EXPECT_EQ(from({{"LANG", "de_AT.UTF-8"}}), locale("de", "AT"));
  EXPECT_EQ(from({}), locale(std::nullopt, std::nullopt));
  // C.UTF-8 yields an empty Locale, so detection falls through to the GB default.
  EXPECT_EQ(CountryDetection::detectHomeCountry(from({{"LANG", "C.UTF-8"}})), "GB");
}

}  // namespace
}  // namespace driftdial
