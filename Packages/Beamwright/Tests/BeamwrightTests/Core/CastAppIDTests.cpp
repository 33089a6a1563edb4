/*
 * Checks the raw strings behind the default media receiver and YouTube app IDs, and that a
 * constant equals an ID built from its string.
 */
#include "Beamwright/Public/Core/CastAppID.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

TEST(CastAppIDTest, constantsHaveTheirRawValues) {
  EXPECT_EQ(CastAppID::defaultMediaReceiver().rawValue(), "CC1AD845");
  EXPECT_EQ(CastAppID::youtube().rawValue(), "233637DE");
  EXPECT_EQ(CastAppID::defaultMediaReceiver(), CastAppID{"CC1AD845"});
}

}  // namespace
}  // namespace beamwright
