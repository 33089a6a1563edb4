#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

namespace platform {
class MediaPlayer;
class RecordingIndex;
}  // namespace platform

namespace driftdial {

// Keeps the playback of a recording that is still being made (the stream
// buffer's growing file) a margin behind its newest data.
//
// The rule: playback that comes within `lowWater` (0.1 s) of the newest
// recorded sound pauses to buffer, and plays on from where it stopped once
// `margin` (3 s) of sound beyond the play position has been recorded again.
// (A sound server's sink plays on undisturbed down to a few hundredths of a
// second ahead; a start without a burst from the server begins some 0.3 s
// ahead, which the low water must stay under.)
// A sender a little slower than the sound card (an ordinary clock difference
// between two machines) therefore costs one short pause now and then, never
// a slide into sound that breaks up and stops. The start is not held back:
// sound begins with the first data, and the margin is built at the first
// pause, if one is ever needed.
//
// A player that reports a duration (a growing file's newest whole frame) is
// judged by it. It looks again when playback may have reached the low water
// (at once when little is left, at most `longestLook` later, and at once
// after a jump) and, while it waits, whenever the recording's index says it
// grew: the pipeline is not asked ten times a second. A recording the index
// finds no time in is looked at every `untimedLook`: playback that stands
// still there (by the standstill rules below, but for `untimedGrace` in
// place of `stallGrace`) is taken for run dry, and
// waits the same way until the recording has grown again and had `margin`
// of time to build up. It is not re-opened: without time, no re-open could
// start at the listener's place.
//
// Playback that should sound with sound recorded ahead of it but does not move
// has stopped, whatever the player says: onStall is told where the listener
// was (the furthest position since the last jump), and its owner re-opens the
// recording. Measured on the injected clock. Once the position has moved since
// the watch began (or since a jump, a pause or a wait), standing still for
// `stallGrace` counts, judged only while the player has settled (no load,
// state change or seek under way: the player's own jumps and a busy machine's
// slow ones take that long). A position that never gets moving again counts
// too, settled or not, after `startGrace`.
//
// Main thread only. The watched MediaPlayer must outlive the watch (stop()
// ends it); the callbacks are called on the main thread and must capture
// their owner weakly.
class PlaybackMargin {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr double lowWater = 0.1;  // seconds
  static constexpr double margin = 3.0;    // seconds
  static constexpr std::chrono::milliseconds longestLook{1'000};
  static constexpr std::chrono::seconds stallGrace{3};
  static constexpr std::chrono::seconds startGrace{10};
  // Untimed playback stands still for no jump of ours, and must be paused
  // before data comes again (the sink drops what it gets late, for good).
  static constexpr std::chrono::milliseconds untimedGrace{1'000};
  static constexpr std::chrono::milliseconds untimedLook{250};

  // `shortestLook`: the soonest it looks again; `untimedLook`: how often a
  // recording without time is looked at.
  explicit PlaybackMargin(std::chrono::milliseconds shortestLook, Clock now = {},
                          std::chrono::milliseconds untimedLook = PlaybackMargin::untimedLook);
  ~PlaybackMargin();
  PlaybackMargin(const PlaybackMargin&) = delete;
  PlaybackMargin& operator=(const PlaybackMargin&) = delete;

  // Starts judging `player`, which plays (or was just told to).
  void watch(platform::MediaPlayer& player);
  // Stops judging; a buffering wait ends without playing.
  void stop();
  // The position jumps (a skip, or one the player made itself): looked at at
  // once, and standing still counts as after a start.
  void noteJump();

  bool isBuffering() const { return buffering_; }
  // Sound recorded beyond the play position; nullopt while nothing is watched
  // or the player knows no newest data.
  std::optional<double> recordedAhead() const;
  // How long the current (or the last) buffering wait lasted.
  std::chrono::steady_clock::duration waited() const;

  // A buffering wait started or ended by the rule (not by stop()).
  std::function<void()> onBufferingChange;
  // Playback stood still while it should have sounded; `place` is where the
  // listener was.
  std::function<void(double place)> onStall;

 private:
  void check();
  void lookIn(std::chrono::milliseconds delay);
  void followIndex(std::shared_ptr<platform::RecordingIndex> index);
  // The position will have to get moving again (a start, jump, pause or wait).
  void restartStillness();
  // A look at a recording without time.
  void checkUntimed();
  // Not paused by the listener (noted when it is); a resume has to get moving.
  bool playsOn();
  // Looked at again after `fallback` at the latest.
  void startWait(std::chrono::milliseconds fallback);
  void endWait();
  // Judges a look at playing, not buffering playback; true when it stalled.
  // Playback that `ranDry` is the wait's to judge; settled playback that
  // moved counts once it stood still for `grace`.
  bool stoodStill(bool ranDry, std::chrono::milliseconds grace);

  std::chrono::milliseconds shortestLook_;
  std::chrono::milliseconds untimedLook_;
  Clock now_;
  QObject context_;  // target of the index's wake-ups, posted from the writer's thread
  QTimer timer_;
  platform::MediaPlayer* player_ = nullptr;
  std::shared_ptr<platform::RecordingIndex> index_;
  std::uint64_t listener_ = 0;
  // Shared with the index's listener: a wake-up is posted only when none is on its way.
  std::shared_ptr<std::atomic<bool>> wakeQueued_;
  bool buffering_ = false;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point until_;
  // What was recorded when the wait began, and when more was first seen (untimed waits).
  std::uint64_t recordedAtWait_ = 0;
  std::optional<std::chrono::steady_clock::time_point> grewAt_;
  std::optional<double> lastPosition_;
  std::chrono::steady_clock::time_point lastMove_;  // or when it had to get moving
  bool moved_ = false;
  bool pauseSeen_ = false;  // by the last look
  std::optional<std::chrono::steady_clock::time_point> settledSince_;
  std::optional<double> furthest_;  // since the last jump
};

}  // namespace driftdial
