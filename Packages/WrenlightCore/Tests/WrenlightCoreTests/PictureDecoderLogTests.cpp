#include "WrenlightCore/PictureDecoderLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlight {
namespace {

struct Said {
  std::vector<std::string> lines;
  PictureDecoderLog log{[this](const std::string& line) { lines.push_back(line); }};
};

std::string manyLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "libpng warning: CRC error " + std::to_string(i) + "\n";
  return text;
}

// A few lines a picture, a note of how many it left out, and no more than a
// handful over a decoder's life however many pictures it warns about.
TEST(PictureDecoderLog, passesOnAFewLinesAPictureAndNotesWhatItLeftOut) {
  Said said;
  said.log.take(manyLines(100'000));
  said.log.pictureEnded();
  ASSERT_EQ(said.lines.size(), std::size_t(PictureDecoderLog::kLinesAPicture + 1));
  EXPECT_EQ(said.lines[0], "libpng warning: CRC error 0");
  EXPECT_EQ(said.lines.back(), "wrenlight-picture-decoder: 99997 more lines of its error output left out");

  for (int picture = 0; picture < 1000; ++picture) {
    said.log.take(manyLines(2));
    said.log.pictureEnded();
  }
  said.log.decoderEnded();
  EXPECT_EQ(said.lines.size(), std::size_t(PictureDecoderLog::kLinesALife));
  EXPECT_TRUE(said.lines.back().ends_with("more lines of its error output left out")) << said.lines.back();

  // The next decoder has a life of its own; a picture that says little is passed on whole.
  said.lines.clear();
  said.log.take("one\ntwo");
  said.log.take(" halves\n");
  said.log.pictureEnded();
  said.log.decoderEnded();
  EXPECT_EQ(said.lines, (std::vector<std::string>{"one", "two halves"}));
}

// A decoder taken over may write anything: a line without end, a terminal's
// escape sequences. What is passed on is short printable text.
TEST(PictureDecoderLog, passesOnShortPrintableLinesWhateverItIsGiven) {
  Said said;
  said.log.take(std::string(1 << 20, 'x') + '\n');
  said.log.take("\x1b]0;owned\x07\x1b[2J\r\x80\n");
  said.log.decoderEnded();
  ASSERT_EQ(said.lines.size(), 2u);
  EXPECT_EQ(said.lines[0], std::string(PictureDecoderLog::kLineBytes, 'x') + "...");
  EXPECT_EQ(said.lines[1], "?]0;owned??[2J??");
  for (const std::string& line : said.lines) {
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
  }
}

}  // namespace
}  // namespace wrenlight
