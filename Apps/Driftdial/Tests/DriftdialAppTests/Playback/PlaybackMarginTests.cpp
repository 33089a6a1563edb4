#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "Driftdial/Playback/PlaybackMargin.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace playback_margin_tests {

using namespace std::chrono_literals;
using driftdial::PlaybackMargin;
using platform::FakeMediaPlayer;
using platform::MediaPlayer;
using platform::testing::waitUntil;

namespace {

// The margin watching a scripted player, on a clock the test moves: time
// passes in tenths of a second, each step seen by a look of the margin's.
// An untimed recording reports no duration; its index only grows (by bytes it
// finds no frames in), each step while the sender sends.
class MarginHarness {
 public:
  explicit MarginHarness(bool untimed = false) : untimed_(untimed) {
    player.replaceCurrentItem(
        MediaPlayer::Item::growingFile(untimed ? "/recording.spx" : "/recording.mp3", untimed ? index : nullptr));
    margin.onStall = [this](double place) { stalls.push_back({place, elapsed()}); };
    margin.onBufferingChange = [this] { (margin.isBuffering() ? waitsBegun : waitsEnded).push_back(elapsed()); };
    player.play();
    record(1.0);
    margin.watch(player);
  }

  struct Stall {
    double place;
    double after;  // seconds on the clock since the harness began
  };

  // Sound recorded beyond the position (just above the low water keeps the looks coming).
  void record(double ahead) {
    if (!untimed_)
      player.itemDuration = player.time + ahead;
    else if (sending)
      index->append(std::string(64, '\0'));
  }
  void play(double seconds) { pass(seconds, true); }
  void standStill(double seconds, bool settling = false) {
    player.settling = settling;
    pass(seconds, false);
    player.settling = false;
  }
  // A jump that takes `landing` to land (settling meanwhile), told to the margin or not.
  void jump(double to, double landing, bool told) {
    player.time = to;
    record(PlaybackMargin::lowWater + 0.001);
    if (told) margin.noteJump();
    standStill(landing, true);
  }
  void pause(double seconds) {
    player.pause();
    ASSERT_TRUE(looksAgain());  // seen paused
    pass(seconds, false);
    player.play();
  }
  // The sender falls behind: the margin waits until it has recorded its margin again.
  void runDry() {
    record(PlaybackMargin::lowWater / 2);
    ASSERT_TRUE(waitUntil([&] { return margin.isBuffering(); }, 5s));
    ++waits;
    record(PlaybackMargin::margin);
    ASSERT_TRUE(waitUntil([&] { return !margin.isBuffering(); }, 5s));
    record(PlaybackMargin::lowWater + 0.001);
  }
  // An untimed wait: the sender sends again, and the wait lasts the margin from then on.
  void sendAgainAndWaitOut() {
    sending = true;
    record(0);
    ASSERT_TRUE(looksAgain());  // seen growing
    now += std::chrono::milliseconds(static_cast<int>(PlaybackMargin::margin * 1000) - 100);
    record(0);
    ASSERT_TRUE(looksAgain());
    EXPECT_TRUE(margin.isBuffering()) << "ended before the margin was built";
    now += 100ms;
    record(0);
    ASSERT_TRUE(waitUntil([&] { return !margin.isBuffering(); }, 5s));
  }
  // A whole look of the margin's after this moment: the second read of the
  // newest data from now (the first may belong to a look under way).
  bool looksAgain() {
    const int looked = player.durationReads;
    QDeadlineTimer deadline(5s);
    while (player.durationReads < looked + 2 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return player.durationReads >= looked + 2;
  }
  double elapsed() const { return std::chrono::duration<double>(now - start).count(); }

  platform::testing::ApplicationGuard app;
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point now{};
  std::shared_ptr<platform::RecordingIndex> index = std::make_shared<platform::RecordingIndex>();
  FakeMediaPlayer player;
  PlaybackMargin margin{1ms, [this] { return now; }, 1ms};
  std::vector<Stall> stalls;
  int waits = 0;
  bool sending = true;             // an untimed recording grows
  std::vector<double> waitsBegun;  // seconds on the clock
  std::vector<double> waitsEnded;

 private:
  bool untimed_;
  void pass(double seconds, bool moving) {
    for (double done = 0; done < seconds - 1e-9; done += 0.1) {
      now += 100ms;
      if (moving && player.rate() > 0) player.time += 0.1;
      record(PlaybackMargin::lowWater + 0.001);
      // A paused player is looked at once a second: its steps need not be seen.
      if (player.rate() > 0) {
        ASSERT_TRUE(looksAgain());
      }
    }
  }
};

// Jumps of every length a busy machine gives them, told or made by the player
// itself, pauses, waits and slow resumes: none is a standstill. Playback that
// stops after it moved is one after the stall grace, a jump or resume that
// never gets moving after the longer start grace; either is reported where
// the listener was.
TEST(PlaybackMarginTest, standsStillOnlyWhenPlaybackThatShouldSoundDoesNot) {
  struct Case {
    const char* name;
    std::function<void(MarginHarness&)> script;
    std::optional<double> stallPlace;  // nullopt: no standstill
    double stallAfterAtLeast = 0;      // seconds on the clock
  };
  const auto jumpThenPlay = [](double landing, bool told) {
    return [landing, told](MarginHarness& h) {
      h.play(2);
      h.jump(30, landing, told);
      h.play(4);
    };
  };
  const Case cases[] = {
      {"a told jump of 1 s", jumpThenPlay(1.0, true), std::nullopt},
      {"a told jump of 3.5 s", jumpThenPlay(3.5, true), std::nullopt},
      {"a told jump of 5 s", jumpThenPlay(5.0, true), std::nullopt},
      {"the player's own jump of 1 s", jumpThenPlay(1.0, false), std::nullopt},
      {"the player's own jump of 3.5 s", jumpThenPlay(3.5, false), std::nullopt},
      {"the player's own jump of 5 s", jumpThenPlay(5.0, false), std::nullopt},
      {"a listener's pause",
       [](MarginHarness& h) {
         h.play(2);
         h.pause(20);
         h.play(3);
       },
       std::nullopt},
      {"a slow resume after a pause",
       [](MarginHarness& h) {
         h.play(2);
         h.pause(5);
         h.standStill(5, true);
         h.play(3);
       },
       std::nullopt},
      {"a wait",
       [](MarginHarness& h) {
         h.play(2);
         h.runDry();
         h.play(3);
       },
       std::nullopt},
      {"a slow resume after a wait",
       [](MarginHarness& h) {
         h.play(2);
         h.runDry();
         h.standStill(2, true);
         h.standStill(4);
         h.play(3);
       },
       std::nullopt},
      {"playback that stops",
       [](MarginHarness& h) {
         h.play(2);
         h.standStill(4);
       },
       3.0, 5.0},
      {"playback that stops while it seems to settle for ever",
       [](MarginHarness& h) {
         h.play(2);
         h.standStill(11, true);
       },
       3.0, 12.0},
      {"a jump that never gets moving",
       [](MarginHarness& h) {
         h.play(2);
         h.jump(30, 0.1, true);
         h.standStill(11);
       },
       30.0, 12.0},
      {"a resume that never gets moving",
       [](MarginHarness& h) {
         h.play(2);
         h.runDry();
         h.standStill(11);
       },
       3.0, 12.0},
      {"a position that falls back to 0 and stays there",
       [](MarginHarness& h) {
         h.play(15);
         h.player.time = 0;
         h.standStill(4);
       },
       16.0, 18.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarginHarness harness;
    harness.player.time = 1.0;
    c.script(harness);
    if (!c.stallPlace) {
      EXPECT_TRUE(harness.stalls.empty())
          << harness.stalls.front().place << " s after " << harness.stalls.front().after << " s";
      continue;
    }
    EXPECT_EQ(harness.stalls.size(), 1u);
    if (harness.stalls.empty()) continue;
    EXPECT_NEAR(harness.stalls[0].place, *c.stallPlace, 0.15);
    EXPECT_GE(harness.stalls[0].after, c.stallAfterAtLeast - 0.15);
  }
}

// A recording without time: playback that stands still while it plays is
// the only sign that it ran dry. It waits, shown as buffering and paused,
// until the recording grows again and has had the margin to build up, then
// plays on; a listener's pause, a jump (told or the player's own, however
// slow to land) and a slow resume are no wait, and nothing is re-opened.
TEST(PlaybackMarginTest, untimedPlaybackThatStandsStillWaitsUntilTheRecordingGrowsAgain) {
  struct Case {
    const char* name;
    std::function<void(MarginHarness&)> script;
    int waits;
  };
  const auto jumpThenPlay = [](double landing, bool told) {
    return [landing, told](MarginHarness& h) {
      h.play(2);
      h.jump(30, landing, told);
      h.play(4);
    };
  };
  const auto runDry = [](MarginHarness& h) {
    h.sending = false;
    // Paused within about a second, before a short stall's data comes again:
    // a pipeline still playing then stays silent.
    h.standStill(1.3);
    ASSERT_TRUE(h.margin.isBuffering()) << "not waiting after standing still";
    EXPECT_EQ(h.player.rate(), 0.0) << "still playing while it waits";
    // Nothing recorded: it waits on, however long.
    h.standStill(20);
    ASSERT_TRUE(h.looksAgain());
    EXPECT_TRUE(h.margin.isBuffering()) << "ended without new data";
    h.sendAgainAndWaitOut();
    EXPECT_GT(h.player.rate(), 0.0) << "not played again";
  };
  const Case cases[] = {
      {"playback that stands still and moves again after the wait",
       [&](MarginHarness& h) {
         h.play(2);
         runDry(h);
         h.play(5);
       },
       1},
      {"a second run dry after the first",
       [&](MarginHarness& h) {
         h.play(2);
         runDry(h);
         h.play(5);
         runDry(h);
         h.play(5);
       },
       2},
      {"a resume after the wait that never gets moving",
       [&](MarginHarness& h) {
         h.play(2);
         runDry(h);
         h.standStill(PlaybackMargin::startGrace.count() + 1.1);
       },
       2},
      {"a listener's pause",
       [](MarginHarness& h) {
         h.play(2);
         h.pause(20);
         h.play(3);
       },
       0},
      {"a slow resume after a pause",
       [](MarginHarness& h) {
         h.play(2);
         h.pause(5);
         h.standStill(5, true);
         h.play(3);
       },
       0},
      {"a told jump of 1 s", jumpThenPlay(1.0, true), 0},
      {"a told jump of 5 s", jumpThenPlay(5.0, true), 0},
      {"the player's own jump of 3.5 s", jumpThenPlay(3.5, false), 0},
      {"the player's own jump of 5 s", jumpThenPlay(5.0, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarginHarness harness(true);
    harness.player.time = 1.0;
    c.script(harness);
    EXPECT_EQ(harness.waitsBegun.size(), static_cast<std::size_t>(c.waits));
    EXPECT_TRUE(harness.stalls.empty()) << "re-opened at " << harness.stalls.front().place << " s";
    for (std::size_t i = 0; i < harness.waitsBegun.size() && i < harness.waitsEnded.size(); ++i)
      EXPECT_GE(harness.waitsEnded[i] - harness.waitsBegun[i], PlaybackMargin::margin - 0.05);
  }
}

// A jump to just before the newest data is looked at at once, not when the
// look planned before it (a second later) comes.
TEST(PlaybackMarginTest, aJumpToTheNewestDataWaitsAtOnce) {
  MarginHarness harness;
  harness.player.time = 10.0;
  harness.record(5.0);  // the next look is planned a second ahead
  ASSERT_TRUE(waitUntil([&] { return harness.player.durationReads > 1; }, 5s));
  harness.player.time = 14.95;
  harness.margin.noteJump();
  bool soonLookCame = false;
  QTimer::singleShot(300ms, [&] { soonLookCame = true; });
  ASSERT_TRUE(waitUntil([&] { return harness.margin.isBuffering() || soonLookCame; }, 5s));
  EXPECT_TRUE(harness.margin.isBuffering()) << "still playing when a look 0.3 s after the jump came";
  EXPECT_EQ(harness.player.rate(), 0.0);
}

}  // namespace
}  // namespace playback_margin_tests
