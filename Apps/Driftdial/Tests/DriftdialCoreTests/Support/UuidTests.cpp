/*
 * Tests Uuid. parse accepts the 36-character hyphenated form in either case, and string writes
 * upper case, so the two round-trip. random produces version-4 ids. seededEngine fills a
 * std::mt19937_64 from a supplied 32-bit source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "DriftdialCore/Support/Uuid.hpp"

namespace driftdial {
namespace {

TEST(Uuid, parsesEitherCaseAndWritesUpperCase) {
  auto id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(Uuid::parse(id->string()), id);
  for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "{e621e1f8-c36c-495a-93fc-0c247a3e6e5}",
                          "e621e1f8-c36c-495a-93fc-0c247a3e6e5g", "e621e1f-8c36c-495a-93fc-0c247a3e6e5f",
                          "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  const Uuid random = Uuid::random();
  EXPECT_NE(random, Uuid::random());
  // Index 14 is the version digit, so a random id reads as version 4.
  EXPECT_EQ(random.string()[14], '4');
  EXPECT_EQ(Uuid::parse(random.string()), random);
}

TEST(Uuid, everyWordOfTheSeedShapesTheSequence) {
  // The generator's whole state comes from the seed source, not one 32-bit draw.
  int draws = 0;
  auto base = Uuid::seededEngine([&draws] { return static_cast<std::uint32_t>(++draws); });
  // The engine's state_size 64-bit words each take two 32-bit draws.
  EXPECT_GE(draws, static_cast<int>(std::mt19937_64::state_size * 2));

  const Uuid first = Uuid::random(base);
  std::set<Uuid> seen{first};
  // Changing any one draw (first, second, one in the middle, or the last) must give a first id not
  // seen before.
  for (int changed : {1, 2, 300, draws}) {
    int word = 0;
    auto engine = Uuid::seededEngine([&] {
      ++word;
      return static_cast<std::uint32_t>(word == changed ? 0xFFFF'FFFFu : word);
    });
    EXPECT_TRUE(seen.insert(Uuid::random(engine)).second) << "word " << changed << " left the sequence unchanged";
  }
}

}  // namespace
}  // namespace driftdial
