#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DriftdialCore/Library/Country.hpp"
#include "DriftdialCore/Library/Locale.hpp"

namespace driftdial {

// Static rules relating the user to the catalogue: the supported countries,
// the language-to-country map, home-country detection from a locale, the
// broadcaster of a code and a text search over the catalogue. Stateless; the
// tables are immutable, so everything is callable from any thread.
class CountryDetection {
 public:
  // One country of a search answer with the channels that matched, in order.
  struct SearchResult {
    Country country;
    std::vector<Channel> channels;

    bool operator==(const SearchResult&) const = default;
  };

  // The 21 codes in catalogue order.
  static const std::array<std::string_view, 21>& supportedCountries();

  // ISO 639-1 language -> country code; no entry for "en".
  static const std::map<std::string, std::string, std::less<>>& languageToCountry();

  // A supported region wins; else the language's country; else "GB".
  static std::string detectHomeCountry(const Locale& locale);

  // The broadcaster of the first country with this code, or the code itself.
  static std::string broadcaster(std::string_view code, const std::vector<Country>& countries);

  // Channels whose name, or whose country's broadcaster or code, contains the
  // lowercased query (plain substring, no trimming, no diacritic folding).
  static std::vector<SearchResult> search(std::string_view query, const std::vector<Country>& countries);
};

}  // namespace driftdial
