#include "DriftdialCore/Library/CountryDetection.hpp"

#include <algorithm>

#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {

const std::array<std::string_view, 21>& CountryDetection::supportedCountries() {
  static constexpr std::array<std::string_view, 21> codes = {"SE", "GB", "NO", "DK", "FI", "IS", "FR",
                                                             "DE", "NL", "AT", "CH", "BE", "IE", "PT",
                                                             "CZ", "GR", "PL", "EE", "LV", "LT", "SI"};
  return codes;
}

const std::map<std::string, std::string, std::less<>>& CountryDetection::languageToCountry() {
  static const std::map<std::string, std::string, std::less<>> map = {
      {"sv", "SE"}, {"nb", "NO"}, {"nn", "NO"}, {"da", "DK"}, {"fi", "FI"}, {"is", "IS"},
      {"fr", "FR"}, {"de", "DE"}, {"nl", "NL"}, {"pt", "PT"}, {"cs", "CZ"}, {"el", "GR"},
      {"pl", "PL"}, {"et", "EE"}, {"lv", "LV"}, {"lt", "LT"}, {"sl", "SI"}, {"ga", "IE"},
  };
  return map;
}

std::string CountryDetection::detectHomeCountry(const Locale& locale) {
  const auto& supported = supportedCountries();
  if (locale.regionCode && std::find(supported.begin(), supported.end(), *locale.regionCode) != supported.end()) {
    return *locale.regionCode;
  }
  const auto& languages = languageToCountry();
  if (auto found = languages.find(locale.languageCode.value_or("en")); found != languages.end()) {
    return found->second;
  }
  return "GB";
}

std::string CountryDetection::broadcaster(std::string_view code, const std::vector<Country>& countries) {
  for (const auto& country : countries) {
    if (country.code == code) return country.broadcaster;
  }
  return std::string(code);
}

std::vector<CountryDetection::SearchResult> CountryDetection::search(std::string_view query,
                                                                     const std::vector<Country>& countries) {
  const std::string q = unicode_text::lowercased(query);
  std::vector<SearchResult> results;
  if (q.empty()) return results;
  auto contains = [&q](std::string_view text) { return unicode_text::lowercased(text).find(q) != std::string::npos; };
  for (const auto& country : countries) {
    // The broadcaster and code tests do not depend on the channel.
    const bool countryMatches = contains(country.broadcaster) || contains(country.code);
    std::vector<Channel> kept;
    for (const auto& channel : country.channels) {
      if (countryMatches || contains(channel.name)) kept.push_back(channel);
    }
    if (!kept.empty()) results.push_back({country, std::move(kept)});
  }
  return results;
}

}  // namespace driftdial
