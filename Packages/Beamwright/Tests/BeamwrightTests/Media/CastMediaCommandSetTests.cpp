/*
 * Checks the bit arithmetic of CastMediaCommandSet: which raw bits the named commands occupy, that
 * a member spanning several bits counts as contained only when all of them are set, and that bits
 * no member names pass through every set operation unchanged.
 */
#include "Beamwright/Public/Models/Media/CastMediaCommandSet.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using Set = CastMediaCommandSet;

// queueRepeat covers both 1024 and 2048, so a set holding only one of them does not contain it,
// yet still overlaps it and so is not disjoint.
TEST(CastMediaCommandSet, queueRepeatNeedsBothOfItsBits) {
  EXPECT_FALSE(Set(1024).contains(Set::queueRepeat));
  EXPECT_FALSE(Set(2048).contains(Set::queueRepeat));
  EXPECT_TRUE(Set(3072).contains(Set::queueRepeat));
  EXPECT_FALSE(Set(1024).isDisjoint(Set::queueRepeat));
}

TEST(CastMediaCommandSet, membersAndSetOperationsWorkOnTheBits) {
  const Set low(15);
  for (Set member : {Set::pause, Set::seek, Set::streamVolume, Set::streamMute}) EXPECT_TRUE(low.contains(member));
  EXPECT_FALSE(low.contains(Set::queueNext));

  EXPECT_EQ((Set{Set::pause, Set::seek, Set::queueNext}).rawValue, 67u);
  EXPECT_EQ((Set{}).rawValue, 0u);
  EXPECT_TRUE(Set{}.isEmpty());

  // Bits no member names survive every operation.
  const Set unnamed(16 | (std::uint64_t{1} << 40));
  EXPECT_EQ(unnamed.unionWith(Set::pause).rawValue, 17u | (std::uint64_t{1} << 40));
  EXPECT_EQ(unnamed.subtracting(Set(16)).rawValue, std::uint64_t{1} << 40);
  // 7 is 0b0111 and 12 is 0b1100, so they share only 4, and their symmetric difference is 0b1011,
  // which is 11.
  EXPECT_EQ(Set(7).intersection(Set(12)).rawValue, 4u);
  EXPECT_EQ(Set(7).symmetricDifference(Set(12)).rawValue, 11u);
  EXPECT_TRUE(Set(3).isSubset(Set(7)));
  EXPECT_TRUE(Set(7).isSuperset(Set(3)));
  EXPECT_FALSE(Set(7).isSubset(Set(3)));

  Set mutableSet;
  mutableSet.insert(Set::editTracks);
  mutableSet.insert(Set::playbackRate);
  mutableSet.remove(Set::editTracks);
  EXPECT_EQ(mutableSet, Set::playbackRate);
  // Set(15) contains pause and the union at 29 adds only 1, so pause is 1; flipping 8192|1 leaves
  // just pause, so playbackRate is exactly 8192.
  mutableSet.formSymmetricDifference(Set(8192 | 1));
  EXPECT_EQ(mutableSet, Set::pause);
}

}  // namespace
}  // namespace beamwright
