/*
 * Checks UUID text: parsing accepts hyphenated hex in either case and writing gives upper case, so
 * both spellings parse to one value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <boost/json/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"

namespace beamwright {
namespace {

TEST(UUIDTextTest, parsesEitherCaseWritesUpperCase) {
  const auto uuid = parseUUID("abcdef01-2345-6789-abcd-ef0123456789");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuidString(*uuid), "ABCDEF01-2345-6789-ABCD-EF0123456789");
  EXPECT_EQ(parseUUID("ABCDEF01-2345-6789-ABCD-EF0123456789"), uuid);
  // Rejected inputs: empty text, one digit short or long, a misplaced hyphen, a non-hex digit, and
  // a different separator.
  for (const char* bad : {"", "abcdef01-2345-6789-abcd-ef012345678", "abcdef01-2345-6789-abcd-ef01234567890",
                          "abcdef0-12345-6789-abcd-ef0123456789", "abcdef01-2345-6789-abcd-ef012345678g",
                          "abcdef01+2345-6789-abcd-ef0123456789"}) {
    EXPECT_EQ(parseUUID(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace beamwright
