/*
 * Tests the unicode_text UTF-8 helpers. lowercased maps the Latin, Cyrillic and Greek capitals of
 * the catalogue. trimmed drops Unicode white space, line breaks included, at both ends.
 * trimmedSpaces drops only space-like characters and stops at a line break. singleSpaced makes
 * each white-space run one space and trims. prefix cuts to a byte limit without splitting a
 * character.
 */
#include <gtest/gtest.h>

#include <string>

#include "DriftdialCore/Support/UnicodeText.hpp"

namespace driftdial {
namespace {

TEST(UnicodeText, lowercasesTheScriptsOfTheCatalogue) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"P4 GÄVLEBORG", "p4 gävleborg"},
      {"Ö1 ÅÆØ ÀÉÎÕÜÝÞ", "ö1 åæø àéîõüýþ"},
      {"×ß", "×ß"},  // no case partners
      {"ČESKÉ BUDĚJOVICE", "české budějovice"},
      {"ŁÓDŹ ŻÓŁW ŚĆŃ", "łódź żółw śćń"},
      {"ĹĽŇŔŠŤŽŸ", "ĺľňŕšťžÿ"},
      {"İĸŉ", "iĸŉ"},
      {"Українське радіо ЄЇҐ", "українське радіо єїґ"},
      {"ΕΡΤ ΆΈΉΊΌΎΏ", "ερτ άέήίόύώ"},
      {"Hereford & Worcester (PR1) 90,3", "hereford & worcester (pr1) 90,3"},
      {"🇸🇪 ✓", "🇸🇪 ✓"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_text::lowercased(c.input), c.expected) << c.input;
}

TEST(UnicodeText, invalidBytesPassThroughUnchanged) {
  // The lone lead byte \xC3 is kept while the ASCII letters around it still lowercase.
  const std::string truncated = "AB\xC3";
  EXPECT_EQ(unicode_text::lowercased(truncated), "ab\xC3");
  const std::string overlong = "\xC0\xC1Z";
  EXPECT_EQ(unicode_text::lowercased(overlong), "\xC0\xC1z");
  const std::string surrogate = "\xED\xA0\x80";
  EXPECT_EQ(unicode_text::lowercased(surrogate), surrogate);
}

TEST(UnicodeText, trimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(unicode_text::trimmed("  p4 malmöhus\n"), "p4 malmöhus");
  EXPECT_EQ(unicode_text::trimmed("\u00A0\u2003\tp4\u3000\u2028\r\n"), "p4");
  EXPECT_EQ(unicode_text::trimmed("a  b"), "a  b");
  EXPECT_EQ(unicode_text::trimmed(" \n "), "");
  EXPECT_EQ(unicode_text::trimmed("ö"), "ö");
}

TEST(UnicodeText, trimsSpacesButKeepsLineBreaks) {
  EXPECT_EQ(unicode_text::trimmedSpaces("\t\u00A0Dancing Queen\u3000\n"), "Dancing Queen\u3000\n");
  EXPECT_EQ(unicode_text::trimmedSpaces("\n ABBA \u2009"), "\n ABBA");
  EXPECT_EQ(unicode_text::trimmedSpaces(" \t "), "");
}

TEST(UnicodeText, singleSpacedMakesEveryRunOfWhiteSpaceOneSpace) {
  EXPECT_EQ(unicode_text::singleSpaced("\u00A0Dancing\t\tQueen\r\n\u2028(Live) \n"), "Dancing Queen (Live)");
  EXPECT_EQ(unicode_text::singleSpaced(" \t\n "), "");
  EXPECT_EQ(unicode_text::singleSpaced("a\u200Bb"), "a\u200Bb") << "a zero-width space is no white space";
  // A stray byte is text: it neither ends a run nor is dropped.
  EXPECT_EQ(unicode_text::singleSpaced("A \xC3\t\tB\xE2\x80"), "A \xC3 B\xE2\x80");
}

TEST(UnicodeText, prefixNeverEndsInsideACharacter) {
  EXPECT_EQ(unicode_text::prefix("abc", 5), "abc");
  EXPECT_EQ(unicode_text::prefix("abc", 2), "ab");
  // ö takes two bytes, so a limit of 2 keeps only "a" instead of half a character.
  EXPECT_EQ(unicode_text::prefix("aö", 2), "a") << "two-byte character cut after its first byte";
  EXPECT_EQ(unicode_text::prefix("aö", 3), "aö");
  EXPECT_EQ(unicode_text::prefix("a\u20AC", 3), "a");
  EXPECT_EQ(unicode_text::prefix("a\U0001F3B5b", 4), "a");
  EXPECT_EQ(unicode_text::prefix("a\U0001F3B5b", 5), "a\U0001F3B5");
  // Bytes that start no character are cut at the exact limit.
  EXPECT_EQ(unicode_text::prefix("\x80\x80\x80\x80\x80", 3), "\x80\x80\x80") << "stray bytes are cut anywhere";
  EXPECT_EQ(unicode_text::prefix("ab", 0), "");
}

}  // namespace
}  // namespace driftdial
