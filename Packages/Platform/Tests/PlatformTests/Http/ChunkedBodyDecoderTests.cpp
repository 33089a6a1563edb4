#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Http/ChunkedBodyDecoder.hpp"

using platform::ChunkedBodyDecoder;
using DecodeOutcome = ChunkedBodyDecoder::Outcome;

namespace {

const std::string kBody = "4\r\nWiki\r\n5;name=value\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: t\r\n\r\n";

TEST(ChunkedBodyDecoderTest, decodesTheSameBodyHoweverTheBytesAreSplit) {
  for (std::size_t split = 0; split <= kBody.size(); ++split) {
    SCOPED_TRACE(split);
    ChunkedBodyDecoder decoder;
    std::string body;
    std::string_view first = std::string_view(kBody).substr(0, split);
    const DecodeOutcome outcome = decoder.feed(first, body);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(outcome, split == kBody.size() ? DecodeOutcome::Done : DecodeOutcome::NeedMoreBytes);
    std::string_view second = std::string_view(kBody).substr(split);
    EXPECT_EQ(decoder.feed(second, body), DecodeOutcome::Done);
    EXPECT_EQ(body, "Wikipedia in\r\n\r\nchunks.");
  }
}

TEST(ChunkedBodyDecoderTest, stopsAtTheEndOfTheBodyAndLeavesWhatFollows) {
  ChunkedBodyDecoder decoder;
  std::string body;
  std::string_view input = "3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200 OK";
  EXPECT_EQ(decoder.feed(input, body), DecodeOutcome::Done);
  EXPECT_EQ(body, "abc");
  EXPECT_EQ(input, "HTTP/1.1 200 OK");
  std::string_view more = "3\r\nxyz\r\n";
  EXPECT_EQ(decoder.feed(more, body), DecodeOutcome::Done);
  EXPECT_EQ(body, "abc");
}

TEST(ChunkedBodyDecoderTest, brokenFramingIsInvalidAndStaysSo) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"size that is no number", "zz\r\nWiki\r\n0\r\n\r\n"},
      {"empty size line", "\r\nWiki\r\n"},
      {"size past 15 hex digits", "1000000000000000\r\n"},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n"},
      {"size line without end", "1" + std::string(ChunkedBodyDecoder::kMaxLineBytes, ';')},
      {"trailer without end", "0\r\n" + std::string(ChunkedBodyDecoder::kMaxTrailerBytes + 1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkedBodyDecoder decoder;
    std::string body;
    std::string_view input = c.bytes;
    EXPECT_EQ(decoder.feed(input, body), DecodeOutcome::Invalid);
    std::string_view valid = "0\r\n\r\n";
    EXPECT_EQ(decoder.feed(valid, body), DecodeOutcome::Invalid);
  }
}

}  // namespace
