#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "NowPlayingAnswers.hpp"
#include "DriftdialCore/NowPlaying/BBCSegments.hpp"
#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"
#include "DriftdialCore/NowPlaying/SRResponses.hpp"

namespace {

using driftdial::NowPlayingInfo;
using driftdial::testing::Answer;

// The Swedish answer from its two "rightnow" replies, as the provider reads them.
Answer swedish(const std::string& playlist, const std::string& schedule) {
  const auto song = driftdial::sr::decodePlaylistResponse(playlist);
  const auto episode = driftdial::sr::decodeScheduleResponse(schedule);
  // Either reply failing to decode gives an empty Answer before nowPlaying runs.
  if (!song || !episode) return std::nullopt;
  return driftdial::sr::nowPlaying(*song, *episode, "se_p3");
}

// Splices the arguments in without escaping, so callers pass only text that is already valid
// inside a JSON string.
std::string playlist(const std::string& title, const std::string& artist) {
  return R"({"playlist":{"song":{"title":")" + title + R"(","artist":")" + artist + R"("}}})";
}

std::string schedule(const std::string& title, const std::string& programme) {
  return R"({"channel":{"currentscheduledepisode":{"title":")" + title + R"(","program":{"name":")" + programme +
         R"("}}}})";
}

// Builds one segment flagged now_playing. In the music case the expected record reads primary as
// the artist and secondary as the title.
std::string segment(const std::string& type, const std::string& primary, const std::string& secondary) {
  return R"({"data":[{"segment_type":")" + type + R"(","titles":{"primary":")" + primary + R"(","secondary":")" +
         secondary + R"("},"offset":{"now_playing":true}}]})";
}

// A title, artist or programme name arrives with tabs, line breaks and runs of
// spaces inside and around it: each run inside reads as one space, the ends
// are trimmed, so the panel, the tooltip, the history and the notification
// get one line.
TEST(ReplyWhiteSpaceTest, everyRunOfWhiteSpaceInsideAReadTextIsOneSpace) {
  // read is held as a std::function so each provider's call runs under its own SCOPED_TRACE.
  struct Case {
    const char* what;
    std::function<Answer()> read;
    Answer expected;
  };
  const Case cases[] = {
      {"Swedish song with a tab, a line break and its programme",
       [] {
         return swedish(playlist(R"(Dancing\tQueen\r\n(Live))", R"( ABBA  \n feat.\u00A0Someone)"),
                        schedule("Morgonpasset", R"( Morgonpasset\t)"));
       },
       NowPlayingInfo{"Dancing Queen (Live)", "ABBA feat. Someone", "Morgonpasset", "se_p3", std::nullopt}},
      {"Swedish episode with a line break and a spaced programme name",
       [] { return swedish(R"({"playlist":null})", schedule(R"(P3\nMorgon  i  dag)", R"(\tP3 \u2028 Morgon\n)")); },
       NowPlayingInfo{"P3 Morgon i dag", std::nullopt, "P3 Morgon", "se_p3", std::nullopt}},
      {"British music",
       [] {
         return driftdial::bbc::nowPlayingFromSegments(segment("music", R"(The\tBand)", R"(A\r\nSong \t Title)"),
                                                       "gb_radio_1");
       },
       NowPlayingInfo{"A Song Title", "The Band", std::nullopt, "gb_radio_1", std::nullopt}},
      {"British speech",
       [] {
         return driftdial::bbc::nowPlayingFromSegments(segment("speech", R"(\nNews\u2003\u2003beat\n)", ""),
                                                       "gb_radio_1");
       },
       NowPlayingInfo{"News beat", std::nullopt, std::nullopt, "gb_radio_1", std::nullopt}},
      {"Norwegian programme",
       [] {
         return driftdial::nrk::nowPlayingFromMetadata(R"({"preplay":{"titles":{"title":" Nitimen\t\tmed\r\nP1 "}}})",
                                                       "no_nrk_p1");
       },
       NowPlayingInfo{"Nitimen med P1", std::nullopt, std::nullopt, "no_nrk_p1", std::nullopt}},
      {"a single space and characters outside ASCII stay as they are",
       [] {
         // Control case: the two UTF-8 bytes of ø must not be taken for white space or changed.
         return driftdial::nrk::nowPlayingFromMetadata(R"({"preplay":{"titles":{"title":"Gull og grønne skoger"}}})",
                                                       "no_nrk_p1");
       },
       NowPlayingInfo{"Gull og grønne skoger", std::nullopt, std::nullopt, "no_nrk_p1", std::nullopt}},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT_EQ, so the trace names which case failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(), c.expected);
  }
}

}  // namespace
