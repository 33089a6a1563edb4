/*
 * Pins the built-in catalogue against hand-written tables. It checks country order, broadcasters,
 * flags, per-country channel, category and HLS counts, id derivation and uniqueness, the Swedish
 * metadata keys, the BBC service names, the default national channels and the shape of every
 * stream address. The helpers walk embeddedChannels() directly: allChannels flattens it, country
 * finds one entry by code, idFor rebuilds an id and regionalIndicatorFlag rebuilds a flag. Any
 * change to the catalogue has to be matched in these tables.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/url/url.hpp>

#include "DriftdialCore/Library/CountryDetection.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"
#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {
namespace {

// Pointers come out in catalogue order: country by country, then channel by channel.
std::vector<const Channel*> allChannels() {
  std::vector<const Channel*> channels;
  for (const auto& country : embeddedChannels()) {
    for (const auto& channel : country.channels) channels.push_back(&channel);
  }
  return channels;
}

const Country& country(std::string_view code) {
  for (const auto& c : embeddedChannels()) {
    if (c.code == code) return c;
  }
  // An unknown code throws instead of returning some other entry, so a table row for a missing
  // country fails loudly.
  throw std::runtime_error("no country " + std::string(code));
}

// Derives an id the way the table is built: lowercase code, "_", the name
// lowercased with spaces turned into underscores, every other character kept.
std::string idFor(const std::string& code, const std::string& name) {
  // Example: ("SE", "P4 Gävleborg") gives "se_p4_gävleborg". Only the ASCII space is replaced, so
  // "&", "'", ".", ",", "(" and "+" stay, as in "gb_hereford_&_worcester". The byte loop cannot
  // split a UTF-8 character, because a space byte never occurs inside a multibyte sequence.
  std::string id = unicode_text::lowercased(code) + "_" + unicode_text::lowercased(name);
  for (char& c : id) {
    if (c == ' ') c = '_';
  }
  return id;
}

std::string regionalIndicatorFlag(const std::string& code) {
  std::string flag;
  for (char letter : code) {
    // U+1F1E6 + (letter - 'A') in UTF-8: F0 9F 87 (A6 + offset).
    flag += "\xF0\x9F\x87";
    // Input must be the uppercase letters A to Z. For example, 'S' has offset 18, which gives byte
    // 0xB8, and 'E' has offset 4, which gives 0xAA.
    flag += static_cast<char>(0xA6 + (letter - 'A'));
  }
  return flag;
}

TEST(EmbeddedChannels, holdsTheTwentyOneCountriesInCatalogueOrder) {
  const auto& countries = embeddedChannels();
  // supportedCountries() must list the same 21 codes in the same order, since the loop indexes
  // both by position.
  ASSERT_EQ(countries.size(), 21u);
  const auto& supported = CountryDetection::supportedCountries();
  const char* broadcasters[] = {"Sveriges Radio",
                                "BBC",
                                "NRK",
                                "Danmarks Radio",
                                "Yle",
                                "RÚV",
                                "Radio France",
                                "Deutschlandfunk",
                                "NPO",
                                "ORF",
                                "SRF",
                                "RTBF",
                                "RTÉ",
                                "RTP",
                                "Český rozhlas",
                                "ERT",
                                "Polskie Radio",
                                "ERR",
                                "Latvijas Radio",
                                "LRT",
                                "RTVSLO"};
  for (std::size_t i = 0; i < countries.size(); ++i) {
    EXPECT_EQ(countries[i].code, supported[i]);
    EXPECT_EQ(countries[i].broadcaster, broadcasters[i]);
    EXPECT_EQ(countries[i].flag, regionalIndicatorFlag(countries[i].code));
  }
}

TEST(EmbeddedChannels, countsPerCountryMatchTheCatalogueTable) {
  struct Row {
    const char* code;
    std::size_t channels;
    std::map<std::string, std::size_t> categories;
    std::size_t hls;
  };
  // Columns are code, channel count, channels per category, and number of HLS channels. Sweden: 52
  // = 3 + 26 + 23, with 37 HLS and 15 buffered. The channel counts add up to 408.
  const std::vector<Row> rows = {
      {"SE", 52, {{"national", 3}, {"local", 26}, {"extra", 23}}, 37},
      {"GB", 53, {{"national", 6}, {"extra", 4}, {"nations", 5}, {"local", 38}}, 53},
      {"NO", 20, {{"national", 3}, {"extra", 5}, {"local", 12}}, 20},
      {"DK", 24, {{"national", 3}, {"extra", 2}, {"regional", 19}}, 24},
      {"FI", 22, {{"national", 4}, {"extra", 3}, {"local", 15}}, 7},
      {"IS", 3, {{"national", 3}}, 0},
      {"FR", 44, {{"national", 5}, {"local", 39}}, 44},
      {"DE", 49, {{"national", 3}, {"regional", 46}}, 0},
      {"NL", 13, {{"national", 5}, {"extra", 8}}, 0},
      {"AT", 12, {{"national", 3}, {"regional", 9}}, 0},
      {"CH", 13, {{"national", 13}}, 0},
      {"BE", 10, {{"national", 5}, {"regional", 5}}, 0},
      {"IE", 5, {{"national", 4}, {"extra", 1}}, 0},
      {"PT", 13, {{"national", 3}, {"regional", 5}, {"thematic", 5}}, 13},
      {"CZ", 25, {{"national", 4}, {"specialty", 7}, {"regional", 14}}, 0},
      {"GR", 23, {{"national", 4}, {"extra", 3}, {"regional", 16}}, 23},
      {"PL", 10, {{"national", 6}, {"thematic", 4}}, 10},
      {"EE", 4, {{"national", 4}}, 4},
      {"LV", 5, {{"national", 4}, {"extra", 1}}, 5},
      {"LT", 3, {{"national", 3}}, 3},
      {"SI", 5, {{"national", 4}, {"extra", 1}}, 0},
  };
  std::size_t total = 0;
  for (const auto& row : rows) {
    const Country& c = country(row.code);
    std::map<std::string, std::size_t> categories;
    std::size_t hls = 0;
    for (const auto& channel : c.channels) {
      // operator[] creates only the categories actually present, so the exact map comparison fails
      // on any extra or missing category.
      ++categories[channel.category];
      hls += channel.isHLS ? 1 : 0;
    }
    EXPECT_EQ(c.channels.size(), row.channels) << row.code;
    EXPECT_EQ(categories, row.categories) << row.code;
    EXPECT_EQ(hls, row.hls) << row.code;
    total += c.channels.size();
  }
  EXPECT_EQ(total, 408u);
  // If a country were left out of the rows, the total would fall short of 408 while the flattened
  // catalogue still held 408.
  EXPECT_EQ(allChannels().size(), 408u);
}

TEST(EmbeddedChannels, idsAreUniqueAndDerivedFromTheNames) {
  std::set<std::string> seen;
  for (const auto& c : embeddedChannels()) {
    for (const auto& channel : c.channels) {
      EXPECT_EQ(channel.id, idFor(c.code, channel.name)) << channel.name;
      // insert's second member is false when the id was already present, which flags a duplicate.
      EXPECT_TRUE(seen.insert(channel.id).second) << "duplicate id " << channel.id;
      // No built-in channel carries an image address.
      EXPECT_FALSE(channel.imageURL) << channel.id;
    }
  }
  // Spot checks written out by hand, so the rule above cannot drift with the table.
  for (const char* id :
       {"se_p4_gävleborg", "at_ö1", "gb_hereford_&_worcester", "fr_mouv'", "de_rbb_88.8", "de_ndr_90,3",
        "fi_yle_vega_(swedish)", "pl_українське_радіо", "no_nrk_p1+", "cz_radio_prague_int.", "pl_jedynka_(pr1)",
        "cz_české_budějovice", "ie_rté_radio_1", "no_nrk_p1_østfold", "dk_dr_p4_sjælland"}) {
    EXPECT_TRUE(seen.count(id)) << id;
  }
}

TEST(EmbeddedChannels, swedishIdsAreExactlyTheNumericIdKeys) {
  std::set<std::string> swedish;
  // The Swedish ids and the keys of the SR numeric-id table must be the same set of 52, with no
  // channel lacking a key and no extra key.
  for (const auto& channel : country("SE").channels) swedish.insert(channel.id);
  std::set<std::string> keys;
  for (const auto& [id, number] : MetadataURLs::srNumericIds()) keys.insert(id);
  EXPECT_EQ(swedish, keys);
  EXPECT_EQ(keys.size(), 52u);
}

TEST(EmbeddedChannels, everyBritishAddressNamesItsBbcService) {
  // Maps each GB channel name to its service id. Both bbcStationId(streamURL) and the file name of
  // the address's last path segment must give this id.
  const std::map<std::string, std::string> services = {
      {"Radio 1", "bbc_radio_one"},
      {"Radio 2", "bbc_radio_two"},
      {"Radio 3", "bbc_radio_three"},
      {"Radio 4", "bbc_radio_fourfm"},
      {"5 Live", "bbc_radio_five_live"},
      {"6 Music", "bbc_6music"},
      {"Radio 4 Extra", "bbc_radio_four_extra"},
      {"5 Sports Extra", "bbc_radio_five_live_sports_extra"},
      {"Asian Network", "bbc_asian_network"},
      {"World Service", "bbc_world_service"},
      {"Radio Scotland", "bbc_radio_scotland_fm"},
      {"Radio Wales", "bbc_radio_wales_fm"},
      {"Radio Ulster", "bbc_radio_ulster"},
      {"Radio Cymru", "bbc_radio_cymru"},
      {"Radio nan Gàidheal", "bbc_radio_nan_gaidheal"},
      {"Radio Berkshire", "bbc_radio_berkshire"},
      {"Radio Bristol", "bbc_radio_bristol"},
      {"Radio Cambridgeshire", "bbc_radio_cambridgeshire"},
      {"Radio Cornwall", "bbc_radio_cornwall"},
      {"CWR", "bbc_radio_coventry_warwickshire"},
      {"Radio Cumbria", "bbc_radio_cumbria"},
      {"Radio Derby", "bbc_radio_derby"},
      {"Radio Devon", "bbc_radio_devon"},
      {"Radio Essex", "bbc_radio_essex"},
      {"Radio Gloucestershire", "bbc_radio_gloucestershire"},
      {"Hereford & Worcester", "bbc_radio_hereford_worcester"},
      {"Radio Humberside", "bbc_radio_humberside"},
      {"Radio Kent", "bbc_radio_kent"},
      {"Radio Lancashire", "bbc_radio_lancashire"},
      {"Radio Leeds", "bbc_radio_leeds"},
      {"Radio Leicester", "bbc_radio_leicester"},
      {"Radio Lincolnshire", "bbc_radio_lincolnshire"},
      {"BBC London", "bbc_london"},
      {"Radio Manchester", "bbc_radio_manchester"},
      {"Radio Merseyside", "bbc_radio_merseyside"},
      {"Radio Newcastle", "bbc_radio_newcastle"},
      {"Radio Norfolk", "bbc_radio_norfolk"},
      {"Radio Northampton", "bbc_radio_northampton"},
      {"Radio Nottingham", "bbc_radio_nottingham"},
      {"Radio Oxford", "bbc_radio_oxford"},
      {"Radio Sheffield", "bbc_radio_sheffield"},
      {"Radio Shropshire", "bbc_radio_shropshire"},
      {"Radio Solent", "bbc_radio_solent"},
      {"Radio Somerset", "bbc_radio_somerset_sound"},
      {"Radio Stoke", "bbc_radio_stoke"},
      {"Radio Suffolk", "bbc_radio_suffolk"},
      {"Radio Surrey", "bbc_radio_surrey"},
      {"Radio Sussex", "bbc_radio_sussex"},
      {"Radio Wiltshire", "bbc_radio_wiltshire"},
      {"Radio York", "bbc_radio_york"},
      {"BBC Tees", "bbc_tees"},
      {"Three Counties Radio", "bbc_three_counties_radio"},
      {"BBC WM", "bbc_wm"},
  };
  const auto& channels = country("GB").channels;
  // Equal sizes plus every name being found makes the match one-to-one, since ids derived from
  // names are unique and so names within GB are too.
  ASSERT_EQ(channels.size(), services.size());
  for (const auto& channel : channels) {
    auto expected = services.find(channel.name);
    ASSERT_NE(expected, services.end()) << channel.name;
    EXPECT_EQ(MetadataURLs::bbcStationId(channel.streamURL), expected->second) << channel.name;
    auto url = channel.url();
    ASSERT_TRUE(url) << channel.streamURL;
    const std::string path = url->path();
    // For ".../pool/bbc_radio_one.m3u8", the text after the last '/' is "bbc_radio_one.m3u8".
    EXPECT_EQ(path.substr(path.rfind('/') + 1), expected->second + ".m3u8") << channel.name;
  }
}

TEST(EmbeddedChannels, firstThreeNationalChannelsAreTheDefaultHotKeyChannels) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"SE", {"P1", "P2", "P3"}},
      {"GB", {"Radio 1", "Radio 2", "Radio 3"}},
      {"NO", {"NRK P1", "NRK P2", "NRK P3"}},
      {"CH", {"SRF 1", "SRF 2 Kultur", "SRF 3"}},
  };
  for (const auto& [code, names] : expected) {
    std::vector<std::string> national;
    for (const auto& channel : country(code).channels) {
      // Takes the first three national channels in catalogue order and ignores later ones.
      if (channel.category == "national" && national.size() < 3) national.push_back(channel.name);
    }
    EXPECT_EQ(national, names) << code;
  }
}

// The file extension of the address's last path segment ("" when it has none).
std::string extensionOf(const boost::urls::url& url) {
  // A dot in an earlier segment is ignored. With no '/' at all, rfind returns npos, npos + 1 wraps
  // to 0, and the whole path is examined.
  const std::string path = url.path();
  const std::string last = path.substr(path.rfind('/') + 1);
  const auto dot = last.rfind('.');
  return dot == std::string::npos ? "" : last.substr(dot);
}

TEST(EmbeddedChannels, addressesTakeTheFormOfTheirCountry) {
  // Extensions allowed for buffered streams, per country; HLS is always .m3u8.
  const std::map<std::string, std::set<std::string>> buffered = {
      {"SE", {".mp3"}}, {"FI", {".audio"}}, {"IS", {".mp3"}}, {"DE", {".mp3", ""}}, {"BE", {".mp3"}}, {"CZ", {".mp3"}},
      {"NL", {""}},     {"AT", {""}},       {"CH", {""}},     {"IE", {""}},         {"SI", {""}},
  };
  std::map<std::string, int> extensions;
  std::map<std::string, int> schemes;
  std::set<std::string> addresses;
  for (const auto& c : embeddedChannels()) {
    for (const auto& channel : c.channels) {
      auto url = channel.url();
      ASSERT_TRUE(url) << channel.streamURL;
      EXPECT_TRUE(addresses.insert(channel.streamURL).second) << "shared " << channel.streamURL;
      // Only Iceland uses http; its 3 channels account for every http address.
      EXPECT_EQ(url->scheme(), c.code == "IS" ? "http" : "https") << channel.id;
      // A query string appears on every Norwegian address and on no other address.
      EXPECT_EQ(url->has_query(), c.code == "NO") << channel.id;
      EXPECT_FALSE(url->host().empty()) << channel.id;
      EXPECT_EQ(url->host().find("example"), std::string::npos) << channel.id;
      const std::string extension = extensionOf(*url);
      if (channel.isHLS) {
        EXPECT_EQ(extension, ".m3u8") << channel.id;
      } else {
        ASSERT_TRUE(buffered.count(c.code)) << "buffered channel in " << c.code;
        EXPECT_TRUE(buffered.at(c.code).count(extension)) << channel.id << " " << extension;
      }
      ++extensions[extension];
      ++schemes[url->scheme()];
    }
  }
  // 243 HLS is the sum of the table's HLS column. The 165 buffered addresses split into 90 .mp3
  // (SE 15, IS 3, BE 10, CZ 25, DE 37), 15 .audio (Finland's 22 - 7) and 60 with no extension (NL
  // 13, AT 12, CH 13, IE 5, SI 5, DE 12).
  EXPECT_EQ(extensions, (std::map<std::string, int>{{".m3u8", 243}, {".mp3", 90}, {".audio", 15}, {"", 60}}));
  EXPECT_EQ(schemes, (std::map<std::string, int>{{"https", 405}, {"http", 3}}));
}

}  // namespace
}  // namespace driftdial
