/*
 * Tests ChunkedBodyDecoder. Each feed() call consumes bytes from the view it is given, appends
 * decoded data to a string and reports NeedMoreBytes, Done or Invalid. The tests show that any
 * split of the input decodes the same, that decoding stops at the body's end and leaves the
 * following bytes in the view, that extensions and trailers of the head's syntax are accepted, and
 * that malformed framing gives Invalid and stays Invalid.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Http/ChunkedBodyDecoder.hpp"

using platform::ChunkedBodyDecoder;
using DecodeOutcome = ChunkedBodyDecoder::Outcome;
using namespace std::string_literals;

namespace {

// The sizes are 4, 5 (with an extension) and hex E, which is 14. The third chunk's data holds
// CRLFs that are data, not framing: " in" (3) + 2 CRLFs (4) + "chunks." (7) = 14.
const std::string kBody = "4\r\nWiki\r\n5;name=value\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: t\r\n\r\n";

TEST(ChunkedBodyDecoderTest, decodesTheSameBodyHoweverTheBytesAreSplit) {
  // Every split from 0 to the full length, including an empty first feed and an empty second one.
  for (std::size_t split = 0; split <= kBody.size(); ++split) {
    SCOPED_TRACE(split);
    ChunkedBodyDecoder decoder;
    std::string body;
    std::string_view first = std::string_view(kBody).substr(0, split);
    const DecodeOutcome outcome = decoder.feed(first, body);
    // A feed takes all of its view even when it ends mid-line, so the decoder must keep partial
    // lines until the next feed.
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
  // The view is advanced only to just past the final CRLF, leaving the next message's bytes.
  EXPECT_EQ(input, "HTTP/1.1 200 OK");
  std::string_view more = "3\r\nxyz\r\n";
  // Once Done, later feeds return Done again and add nothing.
  EXPECT_EQ(decoder.feed(more, body), DecodeOutcome::Done);
  EXPECT_EQ(body, "abc");
}

// What the head accepts, the chunk lines accept too: extensions with quoted values and white
// space around their parts, folded trailer lines and trailer lines without a colon.
TEST(ChunkedBodyDecoderTest, extensionsAndTrailersTheHeadWouldAcceptAreIgnored) {
  // Cases: a valueless extension; spaces around `;` and `=`; a quoted value with escaped quotes, a
  // `;` and a non-ASCII byte; and, after the last chunk, a folded trailer line and one with no
  // colon.
  const std::string cases[] = {
      "3;a;b=c\r\nabc\r\n0\r\n\r\n",
      "3 ; a = b ;c\r\nabc\r\n0\r\n\r\n",
      "3;a=\"b;c=\\\"d\\\" \xe9\"\r\nabc\r\n0\r\n\r\n",
      "3\r\nabc\r\n0;last\r\nX-T: a\r\n folded\r\nno colon\r\n\r\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    ChunkedBodyDecoder decoder;
    std::string body;
    std::string_view input = bytes;
    EXPECT_EQ(decoder.feed(input, body), DecodeOutcome::Done);
    EXPECT_EQ(body, "abc");
  }
}

// Each case is fed on a new decoder; the follow-up feed of a valid end shows the Invalid outcome
// is sticky.
TEST(ChunkedBodyDecoderTest, brokenFramingIsInvalidAndStaysSo) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The `s` suffix builds std::string from the whole literal, so the embedded NUL is kept.
  const Case cases[] = {
      {"size that is no number", "zz\r\nWiki\r\n0\r\n\r\n"},
      {"empty size line", "\r\nWiki\r\n"},
      {"size past 15 hex digits", "1000000000000000\r\n"},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n"},
      {"size line without end", "1" + std::string(ChunkedBodyDecoder::kMaxLineBytes, ';')},
      {"trailer without end", "0\r\n" + std::string(ChunkedBodyDecoder::kMaxTrailerBytes + 1, 'x')},
      // Extensions and trailer lines follow the head's syntax: no NUL, no bare CR, names are tokens.
      {"NUL in an extension", "3;a=b\0c\r\nabc\r\n0\r\n\r\n"s},
      {"bare CR in an extension", "3;a=b\rc\r\nabc\r\n0\r\n\r\n"},
      {"extension name that is no token", "3;a b=c\r\nabc\r\n0\r\n\r\n"},
      {"extension without a name", "3;=c\r\nabc\r\n0\r\n\r\n"},
      {"extension value that is no token", "3;a=b/c\r\nabc\r\n0\r\n\r\n"},
      {"quoted extension value without its end", "3;a=\"bc\r\nabc\r\n0\r\n\r\n"},
      {"text after the size", "3 x\r\nabc\r\n0\r\n\r\n"},
      {"NUL in a trailer", "0\r\nX-T: a\0b\r\n\r\n"s},
      {"bare CR in a trailer", "0\r\nX-T: a\rb\r\n\r\n"},
      {"trailer name that is no token", "0\r\nX T: a\r\n\r\n"},
      {"space before a trailer's colon", "0\r\nX-T : a\r\n\r\n"},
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
