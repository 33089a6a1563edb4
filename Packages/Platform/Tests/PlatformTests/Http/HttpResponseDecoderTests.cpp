#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Http/HttpResponseDecoder.hpp"

using platform::HttpResponseDecoder;
using ResponseOutcome = HttpResponseDecoder::Outcome;

namespace {

// What the decoder made of `bytes` fed in two pieces split at `split`, then a close.
struct SplitDecoding {
  int status = 0;
  std::string body;
  ResponseOutcome end = ResponseOutcome::NeedMoreBytes;  // Done or Invalid, or NeedMoreBytes while open
  std::size_t taken = 0;                                 // bytes consumed when it ended
  ResponseOutcome atClose = ResponseOutcome::NeedMoreBytes;
};

SplitDecoding decodeSplit(std::string_view bytes, std::size_t split, bool headRequest = false) {
  HttpResponseDecoder decoder(headRequest);
  SplitDecoding decoded;
  for (std::string_view piece : {bytes.substr(0, split), bytes.substr(split)}) {
    while (decoded.end == ResponseOutcome::NeedMoreBytes) {
      const std::size_t before = piece.size();
      const ResponseOutcome outcome = decoder.feed(piece, decoded.body);
      decoded.taken += before - piece.size();
      if (outcome == ResponseOutcome::Head) {
        decoded.status = decoder.head().statusCode;
        continue;
      }
      if (outcome != ResponseOutcome::NeedMoreBytes) decoded.end = outcome;
      break;
    }
  }
  decoded.atClose = decoder.finish();
  return decoded;
}

TEST(HttpResponseDecoderTest, sameHeadBodyAndEndWhereverTheBytesAreSplit) {
  struct Case {
    const char* name;
    std::string bytes;
    bool headRequest;
    int status;
    std::string body;
    ResponseOutcome end;
    std::size_t taken;  // where the response ends: what follows is not part of it
    ResponseOutcome atClose;
  };
  const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n";
  const std::string emptyItem = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, \r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  const std::string emptyField =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding:\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  const Case cases[] = {
      {"a length", length + "abcNEXT", false, 200, "abc", ResponseOutcome::Done, length.size() + 3,
       ResponseOutcome::Done},
      {"chunks", chunked + "NEXT", false, 200, "abc", ResponseOutcome::Done, chunked.size(), ResponseOutcome::Done},
      {"interim heads first", interim + "okNEXT", false, 201, "ok", ResponseOutcome::Done, interim.size() + 2,
       ResponseOutcome::Done},
      {"a HEAD answer's length", length + "abc", true, 200, "", ResponseOutcome::Done, length.size(),
       ResponseOutcome::Done},
      {"no body for 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc", false, 304, "",
       ResponseOutcome::Done, 48, ResponseOutcome::Done},
      {"up to the close", "HTTP/1.0 200 OK\r\n\r\nabc", false, 200, "abc", ResponseOutcome::NeedMoreBytes, 22,
       ResponseOutcome::Done},
      {"a length cut short", length + "ab", false, 200, "ab", ResponseOutcome::NeedMoreBytes, length.size() + 2,
       ResponseOutcome::CutShort},
      {"a head cut short", "HTTP/1.1 200 OK\r\nA: b\r\n", false, 0, "", ResponseOutcome::NeedMoreBytes, 23,
       ResponseOutcome::CutShort},
      {"chunks and a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", false, 0,
       "", ResponseOutcome::Invalid, 66, ResponseOutcome::Invalid},
      // Empty list items are ignored: chunked is still the last coding.
      {"chunks before an empty item", emptyItem + "NEXT", false, 200, "abc", ResponseOutcome::Done, emptyItem.size(),
       ResponseOutcome::Done},
      {"chunks before an empty field", emptyField + "NEXT", false, 200, "abc", ResponseOutcome::Done, emptyField.size(),
       ResponseOutcome::Done},
      {"codings without chunked last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip,\r\n\r\nabc", false, 200,
       "abc", ResponseOutcome::NeedMoreBytes, 57, ResponseOutcome::Done},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      const SplitDecoding decoded = decodeSplit(c.bytes, split, c.headRequest);
      EXPECT_EQ(decoded.status, c.status);
      EXPECT_EQ(decoded.body, c.body);
      EXPECT_EQ(decoded.end, c.end);
      EXPECT_EQ(decoded.taken, c.taken);
      EXPECT_EQ(decoded.atClose, c.atClose);
    }
  }
}

TEST(HttpResponseDecoderTest, interimHeadsAndStrayLineEndingsCountTowardTheHeadCap) {
  struct Case {
    const char* name;
    std::string before;  // what comes before the final head
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (const Case& c : {Case{"interim heads", "HTTP/1.1 100 Continue\r\n\r\n"}, Case{"line endings", "\r\n"}}) {
    SCOPED_TRACE(c.name);
    const std::size_t cap = 4 * c.before.size() + head.size();
    for (const int repeats : {4, 5}) {
      std::string bytes;
      for (int i = 0; i < repeats; ++i) bytes += c.before;
      bytes += head;
      HttpResponseDecoder decoder(false, cap);
      std::string_view input = bytes;
      std::string body;
      EXPECT_EQ(decoder.feed(input, body), repeats == 4 ? ResponseOutcome::Head : ResponseOutcome::Invalid);
    }
  }
}

}  // namespace
