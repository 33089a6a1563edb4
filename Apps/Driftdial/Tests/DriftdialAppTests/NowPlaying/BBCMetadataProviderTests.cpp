/*
 * Tests that the BBC provider takes the service name from the channel's stream address and asks
 * the segments endpoint for that service only. The station name is found either as the file name
 * or as a path segment, and it must begin with lower-case "bbc_". A server error gives no answer,
 * and so does an address with no station name, which also sends no request.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Driftdial/NowPlaying/BBCMetadataProvider.hpp"
#include "NowPlaying/NowPlayingProviderTestSupport.hpp"
#include "TestChannels.hpp"

namespace {

namespace bbc_metadata_provider_tests {

using namespace std::chrono_literals;
using driftdial::NowPlayingInfo;
using driftdial::testing::makeChannel;
using driftdial::testing::NowPlayingProviderTest;
using platform::testing::waitUntil;

TEST_F(NowPlayingProviderTest, britishProviderReadsTheStationFromTheStreamAddress) {
  driftdial::BBCMetadataProvider bbc(http, endpoints);
  serve("/v2/services/bbc_6music/segments/latest?limit=1", "bbc_segments_music.json");
  serve("/v2/services/bbc_radio_fourfm/segments/latest?limit=1", "bbc_segments_speech.json");
  // A 500 reply for Radio 1 should come back as no answer rather than an error or stale data.
  server->setReply("/v2/services/bbc_radio_one/segments/latest", 500, "{}");

  EXPECT_EQ(fetch(bbc, makeChannel("gb_6music", "6 Music", "https://as-hls.live.test/x/bbc_6music.m3u8")),
            (NowPlayingInfo{"Dreams", "Fleetwood Mac", std::nullopt, "gb_6music", std::nullopt}));
  EXPECT_EQ(fetch(bbc, makeChannel("gb_radio_4", "Radio 4", "https://as-hls.live.test/bbc_radio_fourfm/x.m3u8")),
            (NowPlayingInfo{"Newsbeat", std::nullopt, std::nullopt, "gb_radio_4", std::nullopt}));
  // Matches on the path without the query string, so the request for this station gets the 500
  // reply.
  EXPECT_EQ(fetch(bbc, makeChannel("gb_radio_1", "Radio 1", "https://x.test/bbc_radio_one.m3u8")), std::nullopt);
  // Counts requests first, so the next fetch can be shown to send none at all.
  const auto before = server->requests().size();
  // "BBC_local" is upper-case, so it yields no station name and the provider answers absent
  // without sending a request.
  EXPECT_EQ(fetch(bbc, makeChannel("gb_local", "Local", "https://x.test/BBC_local.m3u8")), std::nullopt);
  EXPECT_EQ(server->requests().size(), before) << "no station name, no request";
}

}  // namespace bbc_metadata_provider_tests
}  // namespace
