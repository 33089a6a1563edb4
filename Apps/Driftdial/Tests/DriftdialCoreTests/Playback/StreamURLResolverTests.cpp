/*
 * Tests StreamURLResolver. parseBBCDVRURL scans an HLS playlist for the first line that contains
 * the akamaized.net host and parses as an absolute URL. It then rewrites every ".norewind.m3u8" in
 * that line to ".m3u8". shouldResolveBBCStream decides from a channel id whether this lookup
 * applies.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DriftdialCore/Playback/StreamURLResolver.hpp"

using driftdial::StreamURLResolver;

namespace {

constexpr const char* kVariant =
    "http://as-hls-ww-live.akamaized.net/pool_904/live/ww/bbc_radio_one/bbc_radio_one.isml/"
    "bbc_radio_one-audio%3d96000";

struct Case {
  const char* name;
  std::string playlist;
  std::optional<std::string> expected;
};

class ParseBBCDVRURL : public ::testing::TestWithParam<Case> {};

TEST_P(ParseBBCDVRURL, picksTheFirstRewindableVariant) {
  EXPECT_EQ(StreamURLResolver::parseBBCDVRURL(GetParam().playlist), GetParam().expected) << GetParam().name;
}

const std::string variant = kVariant;

// Names tests by index to keep spaces out of gtest names; the description is printed on failure
// instead.
INSTANTIATE_TEST_SUITE_P(
    Playlists, ParseBBCDVRURL,
    ::testing::Values(
        Case{"norewind becomes rewindable",
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=101760\n" + variant + ".norewind.m3u8\n", variant + ".m3u8"},
        Case{"first matching line wins, trimmed of tabs and no-break spaces",
             "#EXTM3U\r\n \t" + variant + ".norewind.m3u8\xC2\xA0\r\n" + variant + "-2.norewind.m3u8\r\n",
             variant + ".m3u8"},
        Case{"a line without norewind is used unchanged", "#EXTM3U\n" + variant + ".m3u8", variant + ".m3u8"},
        Case{"every occurrence is rewritten", "http://a.akamaized.net/x.norewind.m3u8?next=y.norewind.m3u8\n",
             "http://a.akamaized.net/x.m3u8?next=y.m3u8"},
        Case{"unicode line separator splits lines", "#EXTM3U\xE2\x80\xA8" + variant + ".norewind.m3u8\xE2\x80\xA9#END",
             variant + ".m3u8"},
        Case{"no line with the delivery host", "#EXTM3U\nhttp://example.org/a.norewind.m3u8\n", std::nullopt},
        Case{"the only matching line is not a URL", "#EXTM3U\nhttp://bad host.akamaized.net/a.m3u8\n", std::nullopt},
        Case{"a relative matching line is not an absolute URL", "live/akamaized.net/a.m3u8\n", std::nullopt},
        Case{"a bad line is skipped for a later good one",
             "http://bad host.akamaized.net/a.m3u8\n" + variant + ".m3u8\n", variant + ".m3u8"},
        Case{"empty playlist", "", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Ids beginning with lowercase "gb_" followed by more text are British. "GB_" and a bare "gb" are
// not.
TEST(StreamURLResolver, resolvesOnlyBritishChannels) {
  EXPECT_TRUE(StreamURLResolver::shouldResolveBBCStream("gb_radio1"));
  EXPECT_TRUE(StreamURLResolver::shouldResolveBBCStream("gb_hereford_&_worcester"));
  EXPECT_FALSE(StreamURLResolver::shouldResolveBBCStream("se_p1"));
  EXPECT_FALSE(StreamURLResolver::shouldResolveBBCStream("GB_radio1"));
  EXPECT_FALSE(StreamURLResolver::shouldResolveBBCStream("gb"));
}

}  // namespace
