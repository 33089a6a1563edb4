/*
 * Tests the sleep timer's countdown, volume fade, restore and sleep callback by firing a
 * hand-driven tick source, one tick per second of countdown. The fixture hands ownership of the
 * tick source to the timer but keeps a raw pointer so tests can fire it. The timer's onSleep hook
 * counts sleeps and captures the player's volume at that moment. A fake player logs every volume
 * the timer writes.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "Driftdial/Playback/SleepTimer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Playback/ManualTicks.hpp"

using driftdial::SleepTimer;

namespace {

using driftdial::testing::ManualTicks;

// Logs each setVolume in changes so a test can check the exact sequence of volumes the timer
// wrote.
class FakePlayer : public QObject {
 public:
  explicit FakePlayer(float volume) : volume_(volume) {}
  float volume() const { return volume_; }
  void setVolume(float volume) {
    volume_ = volume;
    changes.push_back(volume);
  }
  std::vector<float> changes;

 private:
  float volume_;
};

class SleepTimerTest : public ::testing::Test {
 protected:
  SleepTimerTest() {
    auto ticks = std::make_unique<ManualTicks>();
    // Taken before the move; it stays valid only while timer_ owns the tick source.
    ticks_ = ticks.get();
    timer_ = std::make_unique<SleepTimer>(std::move(ticks));
    timer_->onSleep = [this] {
      ++sleeps_;
      // -1 marks a sleep with no player set in the fixture.
      volumeAtSleep_ = player_ ? player_->volume() : -1.0f;
    };
  }
  void ticks(int count) {
    for (int i = 0; i < count; ++i) ticks_->fire();
  }

  // Declared first, so the application exists before the timer is built and outlives it.
  platform::testing::ApplicationGuard app_;
  ManualTicks* ticks_;
  std::unique_ptr<SleepTimer> timer_;
  std::unique_ptr<FakePlayer> player_;
  int sleeps_ = 0;
  float volumeAtSleep_ = -1.0f;
};

TEST_F(SleepTimerTest, oneMinuteFadesOverTheLastThirtySecondsPausesAtZeroAndRestores) {
  // The first start restores the stored 1.0 before reading, so a first countdown fades from 1.0.
  player_ = std::make_unique<FakePlayer>(1.0f);
  timer_->setPlayer(player_.get());
  timer_->start(1);
  // Cleared because start itself writes the restored volume.
  player_->changes.clear();
  EXPECT_TRUE(timer_->isActive());
  EXPECT_EQ(timer_->displayString(), QStringLiteral("1:00"));

  struct Step {
    int tick;
    std::optional<float> volume;
  };
  // The fade runs over the last 30 s. After 30 ticks, 30 s remain, giving 30/30. After 31 ticks it
  // is 29/30, and after 59 it is 1/30. Ticks 1 to 29 write nothing.
  const Step steps[] = {
      {1, std::nullopt}, {29, std::nullopt}, {30, 30.0f / 30.0f}, {31, 29.0f / 30.0f}, {59, 1.0f / 30.0f},
  };
  int done = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tick);
    player_->changes.clear();
    // Steps are cumulative: only the ticks since the previous step are fired.
    ticks(step.tick - done);
    done = step.tick;
    if (step.volume) {
      ASSERT_FALSE(player_->changes.empty());
      EXPECT_EQ(player_->changes.back(), *step.volume);
    } else {
      EXPECT_TRUE(player_->changes.empty());
    }
    EXPECT_EQ(sleeps_, 0);
  }
  player_->changes.clear();
  ticks(1);  // tick 60
  EXPECT_EQ(sleeps_, 1);
  EXPECT_EQ(volumeAtSleep_, 0.0f);
  // At tick 60 the volume drops to 0, onSleep sees 0, then the starting 1.0 is put back.
  EXPECT_EQ(player_->changes, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_FALSE(timer_->isActive());
  EXPECT_EQ(timer_->displayString(), QStringLiteral("0:00"));
  ticks(5);  // stopped: nothing more
  EXPECT_EQ(sleeps_, 1);
}

TEST_F(SleepTimerTest, fadeScalesTheVolumeTheCountdownStartedFrom) {
  player_ = std::make_unique<FakePlayer>(1.0f);
  timer_->setPlayer(player_.get());
  timer_->start(1);
  timer_->cancel();
  player_->setVolume(0.6f);  // e.g. a player made at a lower volume
  // A new start first puts back the stored 1.0 and fades from that.
  timer_->start(1);
  EXPECT_EQ(player_->volume(), 1.0f);
  ticks(31);
  // 31 ticks leave 29 s, so 29/30 of the restored 1.0.
  EXPECT_EQ(player_->volume(), 29.0f / 30.0f * 1.0f);
}

TEST_F(SleepTimerTest, cancelDuringTheFadeRestoresTheStartingVolume) {
  player_ = std::make_unique<FakePlayer>(1.0f);
  timer_->setPlayer(player_.get());
  timer_->start(1);
  ticks(45);
  EXPECT_LT(player_->volume(), 1.0f);
  timer_->cancel();
  EXPECT_EQ(player_->volume(), 1.0f);
  EXPECT_FALSE(timer_->isActive());
  EXPECT_EQ(timer_->remainingSeconds(), 0);
  ticks(60);
  EXPECT_EQ(sleeps_, 0);
}

TEST_F(SleepTimerTest, restartWhileCountingStartsAgainFromTheFullTime) {
  player_ = std::make_unique<FakePlayer>(1.0f);
  timer_->setPlayer(player_.get());
  timer_->start(1);
  ticks(50);
  timer_->start(15);
  EXPECT_EQ(player_->volume(), 1.0f);
  // 15 minutes is 900 seconds, counted from scratch.
  EXPECT_EQ(timer_->remainingSeconds(), 900);
  EXPECT_EQ(timer_->displayString(), QStringLiteral("15:00"));
}

TEST_F(SleepTimerTest, goneOrAbsentPlayerLeavesCountdownAndSleepIntact) {
  // Without setPlayer, the player made later is seen only by onSleep.
  timer_->start(1);  // no player at all
  ticks(30);
  player_ = std::make_unique<FakePlayer>(1.0f);
  ticks(30);
  EXPECT_EQ(sleeps_, 1);

  player_ = std::make_unique<FakePlayer>(1.0f);
  timer_->setPlayer(player_.get());
  timer_->start(1);
  ticks(40);
  player_.reset();  // the audio player made a new media player
  // Sixty ticks in total reach the sleep, although the player was destroyed during the fade.
  ticks(20);
  EXPECT_EQ(sleeps_, 2);
}

TEST_F(SleepTimerTest, zeroMinutesEndsAtTheFirstTick) {
  timer_->start(0);
  // A zero-minute start is not active, yet the first tick still ends it.
  EXPECT_FALSE(timer_->isActive());
  ticks(1);
  EXPECT_EQ(sleeps_, 1);
}

TEST_F(SleepTimerTest, defaultTickSourceTicksOnTheMainLoop) {
  SleepTimer timer;
  int sleeps = 0;
  timer.onSleep = [&] { ++sleeps; };
  timer.start(0);
  // No manual ticks here: the sleep can only come from the default tick source running on the
  // event loop.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return sleeps == 1; }, std::chrono::seconds(5)));
}

}  // namespace
