/*
 * Tests SleepTimerLogic, a countdown advanced by one tick() per second. It counts until the last
 * fade-length seconds (30, from the constructor), then reports a fading volume fraction, then
 * finishes. Once finished it is neither active nor started. start takes minutes, cancel clears the
 * remaining time, and displayString formats seconds as minutes and padded seconds.
 */
#include <gtest/gtest.h>

#include "DriftdialCore/Playback/SleepTimerLogic.hpp"

using driftdial::SleepTimerLogic;
using Kind = SleepTimerLogic::TickResult::Kind;

namespace {

TEST(SleepTimerLogicTest, oneMinuteCountsFadesOverTheLastThirtySecondsThenFinishes) {
  SleepTimerLogic logic(30);
  logic.start(1);
  EXPECT_TRUE(logic.isActive());
  // For a 60 s timer, ticks 1-29 count. Ticks 30-59 fade at (60 - tick)/30, so from 1.0 down to
  // 1/30, and tick 60 finishes.
  for (int tick = 1; tick <= 60; ++tick) {
    SCOPED_TRACE(tick);
    const auto result = logic.tick();
    if (tick < 30) {
      EXPECT_EQ(result, SleepTimerLogic::TickResult::counting());
    } else if (tick < 60) {
      ASSERT_EQ(result.kind(), Kind::Fading);
      EXPECT_EQ(result.volumeFraction(), static_cast<float>(60 - tick) / 30.0f);
    } else {
      EXPECT_EQ(result, SleepTimerLogic::TickResult::finished());
    }
  }
  EXPECT_FALSE(logic.isActive());
  EXPECT_FALSE(logic.isStarted());
  EXPECT_EQ(logic.remainingSeconds(), 0);
}

TEST(SleepTimerLogicTest, fadeBoundariesAreOneAndOneThirtieth) {
  SleepTimerLogic logic(30);
  logic.start(1);
  for (int i = 0; i < 29; ++i) logic.tick();
  EXPECT_EQ(logic.tick(), SleepTimerLogic::TickResult::fading(1.0f));  // tick 30
  for (int i = 0; i < 28; ++i) logic.tick();
  EXPECT_EQ(logic.tick(), SleepTimerLogic::TickResult::fading(1.0f / 30.0f));  // tick 59
}

TEST(SleepTimerLogicTest, idleOrZeroMinuteLogicFinishesAtOnce) {
  SleepTimerLogic idle(30);
  // A timer that was never started finishes on its first tick.
  EXPECT_EQ(idle.tick(), SleepTimerLogic::TickResult::finished());
  SleepTimerLogic zero(30);
  zero.start(0);
  EXPECT_FALSE(zero.isActive());  // started, but nothing left
  EXPECT_EQ(zero.tick(), SleepTimerLogic::TickResult::finished());
  EXPECT_FALSE(zero.isStarted());
}

TEST(SleepTimerLogicTest, cancelStopsAndRestartBeginsFromTheFullTime) {
  SleepTimerLogic logic(30);
  logic.start(15);
  logic.tick();
  logic.cancel();
  EXPECT_FALSE(logic.isActive());
  EXPECT_EQ(logic.remainingSeconds(), 0);
  logic.start(30);
  // Restarting gives the full 30 minutes, 1800 s, not what was left before the cancel.
  EXPECT_EQ(logic.remainingSeconds(), 1800);
}

TEST(SleepTimerLogicTest, displayStringShowsMinutesAndPaddedSeconds) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "0:00"}, Case{5, "0:05"}, Case{59, "0:59"}, Case{125, "2:05"}, Case{3600, "60:00"},
                        Case{7200, "120:00"}}) {
    EXPECT_EQ(SleepTimerLogic::displayString(c.seconds), c.text);
  }
  SleepTimerLogic logic(30);
  logic.start(2);
  logic.tick();
  // Two minutes less one tick is 119 s, which reads "1:59".
  EXPECT_EQ(logic.displayString(), "1:59");
}

TEST(SleepTimerLogicTest, hugeMinuteCountsSaturateInsteadOfOverflowing) {
  SleepTimerLogic logic(30);
  // Minutes times 60 would overflow int64, so the remaining time is clamped positive and the next
  // tick still counts.
  logic.start(std::numeric_limits<std::int64_t>::max());
  EXPECT_GT(logic.remainingSeconds(), 0);
  EXPECT_EQ(logic.tick(), SleepTimerLogic::TickResult::counting());
}

}  // namespace
