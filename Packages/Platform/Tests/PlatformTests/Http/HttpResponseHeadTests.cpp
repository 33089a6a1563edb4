#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "Platform/Http/HttpResponseHead.hpp"

using platform::HttpResponseHead;

namespace {

enum class HeadOutcome { Parsed, NeedMoreBytes, Invalid };

HeadOutcome outcomeOf(const HttpResponseHead::Result& result) {
  if (std::holds_alternative<HttpResponseHead::Parsed>(result)) return HeadOutcome::Parsed;
  return std::holds_alternative<HttpResponseHead::NeedMoreBytes>(result) ? HeadOutcome::NeedMoreBytes
                                                                         : HeadOutcome::Invalid;
}

TEST(HttpResponseHeadTest, parsesStatusFieldsAndWhereTheBodyBegins) {
  const std::string bytes =
      "HTTP/1.1 302 Found it\r\nLocation: /next\r\ncontent-length:  4 \r\nX-Folded: one\r\n  two\r\n"
      "not a field\r\n\r\nbody";
  const auto result = HttpResponseHead::parse(bytes);
  ASSERT_EQ(outcomeOf(result), HeadOutcome::Parsed);
  const auto& parsed = std::get<HttpResponseHead::Parsed>(result);
  EXPECT_EQ(parsed.length, bytes.size() - 4);
  EXPECT_EQ(parsed.head.minorVersion, 1);
  EXPECT_EQ(parsed.head.statusCode, 302);
  EXPECT_EQ(parsed.head.reasonPhrase, "Found it");
  EXPECT_EQ(parsed.head.field("LOCATION"), "/next");
  EXPECT_EQ(parsed.head.field("Content-Length"), "4");
  EXPECT_EQ(parsed.head.field("x-folded"), "one two");
  EXPECT_EQ(parsed.head.field("absent"), std::nullopt);
  EXPECT_EQ(parsed.head.fields.size(), 3u);
}

TEST(HttpResponseHeadTest, outcomesForWholeCutAndMalformedHeads) {
  struct Case {
    const char* name;
    std::string bytes;
    HeadOutcome expected;
  };
  const Case cases[] = {
      {"bare line feeds", "HTTP/1.0 200 OK\nA: b\n\nrest", HeadOutcome::Parsed},
      {"no reason phrase", "HTTP/1.1 204\r\n\r\n", HeadOutcome::Parsed},
      {"stray line ending first", "\r\nHTTP/1.1 200 OK\r\n\r\n", HeadOutcome::Parsed},
      {"no fields", "HTTP/1.1 200 OK\r\n\r\n", HeadOutcome::Parsed},
      {"nothing yet", "", HeadOutcome::NeedMoreBytes},
      {"half a prefix", "HTT", HeadOutcome::NeedMoreBytes},
      {"cut in a field", "HTTP/1.1 200 OK\r\nA: b\r\n", HeadOutcome::NeedMoreBytes},
      {"cut in the blank line", "HTTP/1.1 200 OK\r\nA: b\r\n\r", HeadOutcome::NeedMoreBytes},
      {"not HTTP", "ICY 200 OK\r\n\r\n", HeadOutcome::Invalid},
      {"not HTTP, early", "GARBA", HeadOutcome::Invalid},
      {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", HeadOutcome::Invalid},
      {"short status", "HTTP/1.1 20 OK\r\n\r\n", HeadOutcome::Invalid},
      {"letters in the status", "HTTP/1.1 2x0 OK\r\n\r\n", HeadOutcome::Invalid},
      {"status glued to reason", "HTTP/1.1 200OK\r\n\r\n", HeadOutcome::Invalid},
      {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", HeadOutcome::Invalid},
      {"space before a colon", "HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\n", HeadOutcome::Invalid},
      {"tab before a colon", "HTTP/1.1 200 OK\r\nContent-Length\t: 3\r\n\r\n", HeadOutcome::Invalid},
      {"a name that is no token", "HTTP/1.1 200 OK\r\nX(y): 3\r\n\r\n", HeadOutcome::Invalid},
      {"an empty name", "HTTP/1.1 200 OK\r\n: 3\r\n\r\n", HeadOutcome::Invalid},
      {"a bare CR in a value", "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", HeadOutcome::Invalid},
      {"a NUL in a value", std::string("HTTP/1.1 200 OK\r\nA: b\0c\r\n\r\n", 27), HeadOutcome::Invalid},
      {"a bare CR in the reason", "HTTP/1.1 200 O\rK\r\n\r\n", HeadOutcome::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf(HttpResponseHead::parse(c.bytes)), c.expected);
  }
}

TEST(HttpResponseHeadTest, aHeadEndingPastTheCapIsInvalidAndOneEndingAtItIsNot) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const auto headOf = [&](std::size_t size) {
    // One field padded so that the whole head, blank line included, is `size` bytes.
    const std::size_t padding = size - status.size() - std::string("X: \r\n\r\n").size();
    return status + "X: " + std::string(padding, 'a') + "\r\n\r\n";
  };
  const std::size_t cap = HttpResponseHead::kMaxBytes;
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(headOf(cap))), HeadOutcome::Parsed);
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(headOf(cap + 1))), HeadOutcome::Invalid);
  // Endless lines: need more until the cap is reached, then invalid for good.
  std::string endless = status;
  while (endless.size() < cap) endless += "X-Padding: aaaaaaaa\r\n";
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(std::string_view(endless).substr(0, cap - 1))),
            HeadOutcome::NeedMoreBytes);
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(endless)), HeadOutcome::Invalid);
  // A smaller cap of the caller's own.
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(headOf(100), 99)), HeadOutcome::Invalid);
}

TEST(HttpResponseHeadTest, aHeadOfMoreFieldsThanTheCapIsInvalid) {
  const auto headWith = [](std::size_t count) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    // The same name each time: the cap counts fields as sent, not distinct names.
    for (std::size_t i = 0; i < count; ++i) head += "A: b\r\n";
    return head + "\r\n";
  };
  const auto atCap = HttpResponseHead::parse(headWith(HttpResponseHead::kMaxFields));
  ASSERT_EQ(outcomeOf(atCap), HeadOutcome::Parsed);
  EXPECT_EQ(std::get<HttpResponseHead::Parsed>(atCap).head.fields.size(), HttpResponseHead::kMaxFields);
  EXPECT_EQ(outcomeOf(HttpResponseHead::parse(headWith(HttpResponseHead::kMaxFields + 1))), HeadOutcome::Invalid);
}

TEST(HttpResponseHeadTest, findEndResumesWhereItStoppedAcrossSplitLineEndings) {
  const std::string head = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody";
  const std::size_t expected = head.size() - 4;
  // Fed in pieces: searching from where the last search stopped still finds the end.
  for (std::size_t split = 1; split < head.size(); ++split) {
    SCOPED_TRACE(split);
    EXPECT_EQ(HttpResponseHead::findEnd(std::string_view(head).substr(0, split)),
              split >= expected ? std::optional<std::size_t>(expected) : std::nullopt);
    EXPECT_EQ(HttpResponseHead::findEnd(head, split < expected ? split : 0), expected);
  }
}

}  // namespace
