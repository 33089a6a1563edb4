/*
 * Table-driven checks of bbc::nowPlayingFromSegments, which reads only the first element of the
 * data array and answers only when that element's offset marks it as on air. A music item yields a
 * song, with primary as the artist and secondary as the title. A speech item yields a programme
 * named by primary. Each row pairs a reply body with its expected answer, and SCOPED_TRACE names
 * the failing row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NowPlayingAnswers.hpp"
#include "DriftdialCore/NowPlaying/BBCSegments.hpp"

namespace {

using driftdial::NowPlayingInfo;
using driftdial::testing::Answer;
using driftdial::testing::programme;
using driftdial::testing::ReplyCase;
using driftdial::testing::song;

TEST(BBCSegmentsTest, readsOnlyTheFirstItemWhenItIsOnAir) {
  const std::string id = "gb_radio_1";
  // Builds a one-item data array from raw JSON fragments, so a row can put a wrong type or a null
  // straight into any field.
  auto item = [](const std::string& type, const std::string& titles, const std::string& offset) {
    return R"({"data":[{"segment_type":)" + type + R"(,"titles":)" + titles + R"(,"offset":)" + offset + "}]}";
  };
  const std::string onAir = R"({"now_playing":true})";
  // now_playing must be the JSON boolean true, and segment_type must be exactly "music" or
  // "speech". Trimming removes spaces, tabs and line breaks from both titles, and a secondary that
  // trims to nothing makes a music item fail. A malformed later item makes the whole body fail. A
  // valid later item never stands in for a failed first one.
  const ReplyCase cases[] = {
      {"music", item(R"("music")", R"({"primary":"Artist","secondary":"Song"})", onAir), song("Song", "Artist", id)},
      {"music trimmed of spaces and line breaks",
       item(R"("music")", R"({"primary":" Artist\r\n","secondary":"\tSong\n"})", onAir), song("Song", "Artist", id)},
      {"speech trimmed", item(R"("speech")", R"({"primary":"\nNewsbeat\n"})", onAir), programme("Newsbeat", id)},
      {"music without secondary", item(R"("music")", R"({"primary":"Artist"})", onAir), std::nullopt},
      {"music with blank secondary", item(R"("music")", R"({"primary":"Artist","secondary":"  "})", onAir),
       std::nullopt},
      {"speech", item(R"("speech")", R"({"primary":"Newsbeat","secondary":"x"})", onAir), programme("Newsbeat", id)},
      {"speech with only a secondary title", item(R"("speech")", R"({"secondary":"Newsbeat"})", onAir), std::nullopt},
      {"capitalised type", item(R"("Music")", R"({"primary":"A","secondary":"S"})", onAir), std::nullopt},
      {"other type", item(R"("jingle")", R"({"primary":"A","secondary":"S"})", onAir), std::nullopt},
      {"no type", R"({"data":[{"titles":{"primary":"A","secondary":"S"},"offset":{"now_playing":true}}]})",
       std::nullopt},
      {"now_playing false", item(R"("music")", R"({"primary":"A","secondary":"S"})", R"({"now_playing":false})"),
       std::nullopt},
      {"now_playing missing", item(R"("music")", R"({"primary":"A","secondary":"S"})", "{}"), std::nullopt},
      {"now_playing as text", item(R"("music")", R"({"primary":"A","secondary":"S"})", R"({"now_playing":"true"})"),
       std::nullopt},
      {"no offset", R"({"data":[{"segment_type":"music","titles":{"primary":"A","secondary":"S"}}]})", std::nullopt},
      {"titles null", item(R"("speech")", "null", onAir), std::nullopt},
      {"title as number", item(R"("music")", R"({"primary":7,"secondary":"S"})", onAir), std::nullopt},
      {"first item fails, second would qualify",
       R"({"data":[{"segment_type":"music","titles":{"primary":"A"},"offset":{"now_playing":true}},)"
       R"({"segment_type":"music","titles":{"primary":"B","secondary":"T"},"offset":{"now_playing":true}}]})",
       std::nullopt},
      {"bad type in a later item rejects the document",
       R"({"data":[{"segment_type":"music","titles":{"primary":"A","secondary":"S"},"offset":{"now_playing":true}},)"
       R"({"segment_type":5}]})",
       std::nullopt},
      {"empty data", R"({"data":[]})", std::nullopt},
      {"no data", R"({"items":[]})", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driftdial::bbc::nowPlayingFromSegments(c.body, id), c.expected);
  }
}

}  // namespace
