/*
 * Tests three text helpers used on lounge replies. The first pulls out the value between a prefix
 * and a suffix, the second replaces bytes that are not valid UTF-8, and the third decides whether
 * text holds nothing but white space. Each test runs fixed inputs against expected outputs.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeLoungeText.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

TEST(CastYouTubeLoungeText, captureIsTheShortestRunOnOneLine) {
  struct Case {
    std::string text;
    std::optional<std::string> sid;
  };
  const Case cases[] = {
      {R"([[0,["c","SID1","",8]],[1,["S","GS1"]]])", "SID1"},
      {R"(["c","",8])", ""},                                 // an empty capture is a match
      {R"(["c","A","B",])", "A"},                            // shortest, not greedy
      {"[\"c\",\"bro\nken\",]\n[\"c\",\"NEXT\",]", "NEXT"},  // no line crossing; a later line still matches
      {R"(["c","no suffix"])", std::nullopt},
      {R"(["S","only gsessionid"]])", std::nullopt},
  };
  for (const auto& testCase : cases) {
    // The result is the text between the first prefix and the nearest following suffix on the same
    // line, or nullopt when no line holds both.
    EXPECT_EQ(firstCapture(testCase.text, R"("c",")", R"(",)"), testCase.sid) << testCase.text;
  }
}

TEST(CastYouTubeLoungeText, lossyUTF8ReplacesInvalidAndCutSequences) {
  EXPECT_EQ(lossyUTF8("plain \xC3\xBC"), "plain \xC3\xBC");
  // Each bad byte becomes one EF BF BD sequence: a lone 0xFF gives one, two bytes of a cut
  // three-byte sequence give two, and an encoded surrogate, which UTF-8 forbids, gives three.
  EXPECT_EQ(lossyUTF8("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossyUTF8("cut \xE2\x82"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossyUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

TEST(CastYouTubeLoungeText, blankMeansOnlyWhiteSpaceAndLineBreaks) {
  EXPECT_TRUE(isBlankText(""));
  EXPECT_TRUE(isBlankText(" \n"));
  EXPECT_TRUE(isBlankText("\t\r\xC2\xA0\xE2\x80\xA8"));  // no-break space, line separator
  EXPECT_FALSE(isBlankText("  dQw4w9WgXcQ  "));
  // Invalid UTF-8 is not blank, even though it holds no visible character.
  EXPECT_FALSE(isBlankText("\xFF"));
}

}  // namespace
}  // namespace beamwright
