/*
 * Checks the address builders and small parsers that the now-playing readers use. They cover which
 * provider an id belongs to, request URLs for the Swedish, Norwegian and BBC services on
 * configurable base hosts, and BBC station ids read from stream addresses. They also cover
 * channel-name normalising, date parsing and the poll delay clamp. The URL cases show that an id
 * is escaped into one path segment, and that a missing or unusable host yields no URL at all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "DriftdialCore/NowPlaying/MetadataURLs.hpp"

namespace driftdial {
namespace {

using Provider = MetadataURLs::Provider;

// The public hosts, as the bundled endpoint settings name them.
const MetadataEndpoints kHosts{"https://api.sr.se", "https://psapi.nrk.no", "https://rms.api.bbc.co.uk"};

// Renders an absent URL as a marker, so expectations stay plain strings.
std::string text(const std::optional<MetadataURLs::Url>& url) { return url ? std::string(url->buffer()) : "<absent>"; }

TEST(MetadataURLs, providerFollowsTheExactIdPrefix) {
  // Matching uses the exact lower-case prefix with its underscore. Ids like se, se-p1 and SE_p1
  // stay generic, while a bare no_ already counts as NRK.
  const std::pair<const char*, Provider> cases[] = {
      {"se_p1", Provider::sr},         {"no_nrk_p1", Provider::nrk}, {"gb_radio_1", Provider::bbc},
      {"dk_dr_p1", Provider::generic}, {"", Provider::generic},      {"SE_p1", Provider::generic},
      {"se-p1", Provider::generic},    {"se", Provider::generic},    {"no_", Provider::nrk},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(MetadataURLs::provider(id), expected) << id;
}

TEST(MetadataURLs, swedishRequestAddresses) {
  // The string_view cast picks the overload that looks up a channel by its id text. The lookup is
  // exact, so the unaccented spelling and the upper-case id get no address.
  EXPECT_EQ(text(MetadataURLs::srNowPlayingURL(std::string_view("se_p4_malmöhus"), kHosts)),
            "https://api.sr.se/api/v2/scheduledepisodes/rightnow?channelid=207&format=json");
  EXPECT_EQ(text(MetadataURLs::srNowPlayingURL(std::string_view("se_p4_malmohus"), kHosts)), "<absent>");
  EXPECT_EQ(text(MetadataURLs::srNowPlayingURL(std::string_view("SE_P1"), kHosts)), "<absent>");
  EXPECT_EQ(text(MetadataURLs::srPlaylistURL(164, kHosts)),
            "https://api.sr.se/api/v2/playlists/rightnow?channelid=164&format=json");
  auto list = MetadataURLs::srChannelsListURL(2, 100, kHosts);
  ASSERT_TRUE(list);
  // The query keys come out as format, page and size, with the page and size numbers in the order
  // they were passed.
  EXPECT_EQ(list->encoded_query(), "format=json&page=2&size=100");
  EXPECT_EQ(list->path(), "/api/v2/channels");
}

TEST(MetadataURLs, nrkAddressNeedsANonEmptyNorwegianId) {
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_nrk_p1", kHosts)),
            "https://psapi.nrk.no/playback/metadata/channel/nrk_p1");
  // A plus sign stays unescaped in the path segment.
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_nrk_p1+", kHosts)),
            "https://psapi.nrk.no/playback/metadata/channel/nrk_p1+");
  // The part after no_ becomes the channel segment. An empty remainder, a different prefix or an
  // upper-case prefix therefore gives no address.
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_", kHosts)), "<absent>");
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("se_p1", kHosts)), "<absent>");
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("NO_nrk_p1", kHosts)), "<absent>");
}

TEST(MetadataURLs, idsCannotChangeTheRequestPathOrQuery) {
  // Non-ASCII letters become UTF-8 escapes; separators are escaped so a
  // downloaded id cannot reach another path, add a query or cut one off.
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_nrk_p1_østfold", kHosts)),
            "https://psapi.nrk.no/playback/metadata/channel/nrk_p1_%C3%B8stfold");
  // Slash, question mark and hash are escaped, so the id stays one segment with no query or
  // fragment; the equals sign is left as it is.
  auto hostile = MetadataURLs::nrkNowPlayingURL("no_../../admin?x=1#f", kHosts);
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->encoded_path(), "/playback/metadata/channel/..%2F..%2Fadmin%3Fx=1%23f");
  EXPECT_FALSE(hostile->has_query());
  EXPECT_FALSE(hostile->has_fragment());

  auto bbc = MetadataURLs::bbcSegmentURL("bbc_radio_one/../x?limit=99", kHosts);
  ASSERT_TRUE(bbc);
  EXPECT_EQ(bbc->encoded_path(), "/v2/services/bbc_radio_one%2F..%2Fx%3Flimit=99/segments/latest");
  // The fixed limit=1 query survives even though the id tried to carry its own query.
  EXPECT_EQ(bbc->encoded_query(), "limit=1");
  EXPECT_EQ(text(MetadataURLs::bbcSegmentURL("bbc_6music", kHosts)),
            "https://rms.api.bbc.co.uk/v2/services/bbc_6music/segments/latest?limit=1");
}

TEST(MetadataURLs, dotSegmentIdsHaveNoAddress) {
  // An HTTP client would resolve ".../channel/.." into ".../metadata/".
  for (const char* id : {"no_.", "no_.."})
    EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL(id, kHosts)), "<absent>") << id;
  // A lone dot or double dot as the whole segment yields nothing, for both NRK and BBC.
  for (const char* id : {".", ".."}) EXPECT_EQ(text(MetadataURLs::bbcSegmentURL(id, kHosts)), "<absent>") << id;
  // Dots inside a longer id are ordinary characters.
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_...", kHosts)),
            "https://psapi.nrk.no/playback/metadata/channel/...");
  EXPECT_EQ(text(MetadataURLs::bbcSegmentURL(".bbc", kHosts)),
            "https://rms.api.bbc.co.uk/v2/services/.bbc/segments/latest?limit=1");
}

TEST(MetadataURLs, noConfiguredHostMeansNoAddress) {
  // The overloads without an endpoints argument have no host, so each service yields no address.
  // The int64 literal picks the numeric-channel overload.
  EXPECT_EQ(text(MetadataURLs::srNowPlayingURL(std::int64_t{132})), "<absent>");
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_nrk_p1")), "<absent>");
  EXPECT_EQ(text(MetadataURLs::bbcSegmentURL("bbc_6music")), "<absent>");
}

TEST(MetadataURLs, endpointsRedirectEveryService) {
  MetadataEndpoints loopback{"http://127.0.0.1:4001", "http://127.0.0.1:4002/", "http://[::1]:4003"};
  // A trailing slash on the base does not double the slash, and ports and a bracketed IPv6 host
  // are kept.
  EXPECT_EQ(text(MetadataURLs::srNowPlayingURL(132, loopback)),
            "http://127.0.0.1:4001/api/v2/scheduledepisodes/rightnow?channelid=132&format=json");
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_nrk_p2", loopback)),
            "http://127.0.0.1:4002/playback/metadata/channel/nrk_p2");
  EXPECT_EQ(text(MetadataURLs::bbcSegmentURL("bbc_wm", loopback)),
            "http://[::1]:4003/v2/services/bbc_wm/segments/latest?limit=1");
  // Plain words, an empty text and a scheme with no host all count as unusable bases.
  MetadataEndpoints broken{"not a host", "", "https://"};
  EXPECT_EQ(text(MetadataURLs::srPlaylistURL(1, broken)), "<absent>");
  EXPECT_EQ(text(MetadataURLs::nrkNowPlayingURL("no_x", broken)), "<absent>");
}

TEST(MetadataURLs, bbcStationIdIsTheFirstLowerCaseMatch) {
  // A match is lower-case bbc_ followed by at least one qualifying character. Letters and
  // underscores qualify; a hyphen or dot ends the candidate. The first qualifying match in the
  // address wins, as in the pool path.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://a.files.bbci.co.uk/x/bbc_radio_one.m3u8", "bbc_radio_one"},
      {"https://host/pool/bbc_radio_fourfm/bbc_radio_fourfm.isml/x.m3u8", "bbc_radio_fourfm"},
      {"https://host/BBC_radio_one.m3u8", std::nullopt},
      {"https://host/radio_one.m3u8", std::nullopt},
      {"https://host/bbc_.m3u8", std::nullopt},
      {"bbc_-bbc_x", "bbc_x"},
      {"bbc__", "bbc__"},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(MetadataURLs::bbcStationId(address), expected) << address;
  }
}

TEST(MetadataURLs, normalizesSwedishChannelNames) {
  // Trimming covers Unicode spaces such as the no-break space and the paragraph separator, and
  // lower-casing reaches letters like Ä.
  EXPECT_EQ(MetadataURLs::normalizeSRChannelName("  P4 Malmöhus\n"), "p4 malmöhus");
  EXPECT_EQ(MetadataURLs::normalizeSRChannelName("\u00A0EKOT SÄNDER DIREKT\u2029"), "ekot sänder direkt");
}

TEST(MetadataURLs, parsesSwedishDatesFromTheFirstDigitRun) {
  using namespace std::chrono;
  // 1700000000000 ms after the epoch is 2023-11-14 22:13:20 UTC.
  const auto expected = sys_days{2023y / November / 14} + 22h + 13min + 20s;
  EXPECT_EQ(MetadataURLs::parseSRDate("/Date(1700000000000)/"), expected);
  // Only the first digit run counts, so the +0100 suffix does not shift the time, and trailing
  // digits in the run are read as milliseconds.
  EXPECT_EQ(MetadataURLs::parseSRDate("/Date(1700000000000+0100)/"), expected);
  EXPECT_EQ(MetadataURLs::parseSRDate("1700000000123"), expected + 123ms);
  EXPECT_EQ(MetadataURLs::parseSRDate("/Date()/"), std::nullopt);
  EXPECT_EQ(MetadataURLs::parseSRDate(std::nullopt), std::nullopt);
  EXPECT_EQ(MetadataURLs::parseSRDate(""), std::nullopt);
  // A digit run far beyond any clock range gives no date rather than overflow.
  EXPECT_EQ(MetadataURLs::parseSRDate(std::string(400, '9')), std::nullopt);
}

TEST(MetadataURLs, clampsThePollDelay) {
  struct Case {
    std::optional<double> seconds;
    double fallback;
    double ceiling;
    double expected;
  };
  // The arguments are the reply seconds, a fallback, a floor of 15, a ceiling and a 3-second
  // margin added to the reply. So 30 gives 33, 10 gives 13 raised to 15, and 7200 gives 7203 cut
  // to 60; no value gives the fallback. With fallback 120 and ceiling 60, 103 passes and 503 is
  // cut to 120, so here the result may rise above the ceiling up to the fallback.
  const Case cases[] = {
      {7200, 60, 60, 60},         {30, 60, 60, 33},    {10, 60, 60, 15},    {-300, 60, 60, 15},
      {std::nullopt, 60, 60, 60}, {100, 120, 60, 103}, {500, 120, 60, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MetadataURLs::clampedPollDelay(c.seconds, c.fallback, 15, c.ceiling, 3), c.expected)
        << c.seconds.value_or(NAN);
  }
}

}  // namespace
}  // namespace driftdial
