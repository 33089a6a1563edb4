#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QTimer>

namespace platform {
class MediaPlayer;
}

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
// Looks every `checkInterval` while it watches. Only a player that reports a
// duration (a growing file's newest whole frame) is judged.
//
// Main thread only. The watched MediaPlayer must outlive the watch (stop()
// ends it); onBufferingChange is called on the main thread and must capture
// its owner weakly.
class PlaybackMargin {
 public:
  static constexpr double lowWater = 0.1;  // seconds
  static constexpr double margin = 3.0;    // seconds

  explicit PlaybackMargin(std::chrono::milliseconds checkInterval);
  PlaybackMargin(const PlaybackMargin&) = delete;
  PlaybackMargin& operator=(const PlaybackMargin&) = delete;

  // Starts judging `player`, which plays (or was just told to).
  void watch(platform::MediaPlayer& player);
  // Stops judging; a buffering wait ends without playing.
  void stop();

  bool isBuffering() const { return buffering_; }
  // Sound recorded beyond the play position; nullopt while nothing is watched
  // or the player knows no newest data.
  std::optional<double> recordedAhead() const;
  // How long the current (or the last) buffering wait lasted.
  std::chrono::steady_clock::duration waited() const;

  // A buffering wait started or ended by the rule (not by stop()).
  std::function<void()> onBufferingChange;

 private:
  void check();

  QTimer timer_;
  platform::MediaPlayer* player_ = nullptr;
  bool buffering_ = false;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace driftdial
