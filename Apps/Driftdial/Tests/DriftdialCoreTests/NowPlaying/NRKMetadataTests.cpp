/*
 * Table-driven checks of nrk::nowPlayingFromMetadata, which answers with a programme named by
 * preplay.titles.title, trimmed of surrounding spaces and line breaks. Other keys are ignored, and
 * an empty title is still an answer. A wrong type or a missing level anywhere on that path gives
 * no answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NowPlayingAnswers.hpp"
#include "DriftdialCore/NowPlaying/NRKMetadata.hpp"

namespace {

using driftdial::NowPlayingInfo;
using driftdial::testing::Answer;
using driftdial::testing::programme;
using driftdial::testing::ReplyCase;

TEST(NRKMetadataTest, takesThePreplayTitleTrimmed) {
  const std::string id = "no_nrk_p1";
  const ReplyCase cases[] = {
      {"title", R"({"preplay":{"titles":{"title":"Nitimen","subtitle":"x"}},"other":1})", programme("Nitimen", id)},
      {"empty title", R"({"preplay":{"titles":{"title":""}}})", programme("", id)},
      {"trimmed of spaces and line breaks", R"({"preplay":{"titles":{"title":"  Nitimen \n"}}})",
       programme("Nitimen", id)},
      {"title as number", R"({"preplay":{"titles":{"title":5}}})", std::nullopt},
      {"no title", R"({"preplay":{"titles":{}}})", std::nullopt},
      {"titles not an object", R"({"preplay":{"titles":"Nitimen"}})", std::nullopt},
      {"no preplay", R"({"titles":{"title":"Nitimen"}})", std::nullopt},
      {"array at the top", R"([{"preplay":{"titles":{"title":"Nitimen"}}}])", std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driftdial::nrk::nowPlayingFromMetadata(c.body, id), c.expected);
  }
}

}  // namespace
