#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"

namespace platform::testing {

// Which second of a TestMedia::makeSecondsMp3 stream a sound server's sink
// plays, as its monitor hears it: 100 ms blocks, each loud or not and the
// second its pitch stands for (modulo TestMedia::kSecondTonePeriod), with the
// time its first loud sample arrived. Records from construction on, on the
// monitor's thread; read from any thread.
class HeardSeconds {
 public:
  using Clock = std::chrono::steady_clock;
  struct Block {
    Clock::time_point firstLoud;  // first loud sample (the block's start when quiet)
    bool loud = false;
    int second = -1;
  };
  static constexpr std::size_t kBlock = SoundMonitor::kRate / 10;

  // `source` and `server` as SoundMonitor takes them.
  explicit HeardSeconds(const std::string& source, const std::string& server = {});

  bool running() const { return monitor_.running(); }
  // The first loud block heard from `from` on that the next one confirms
  // (loud too, of the same second or the one after): the block where sound
  // starts has a click in it that can stand for any second.
  std::optional<Block> firstSteady(Clock::time_point from) const;
  // The first loud block from `from` on that sounds `second` (or the one after it).
  std::optional<Block> firstSounding(Clock::time_point from, int second) const;
  // Every loud block from `from` on.
  std::vector<Block> loud(Clock::time_point from) const;

 private:
  void add(const std::int16_t* samples, std::size_t count, Clock::time_point lastArrived);

  mutable std::mutex mutex_;
  std::vector<Block> blocks_;
  Block current_;
  std::size_t filled_ = 0;
  int crossings_ = 0;
  int loudSamples_ = 0;
  int previous_ = 0;
  SoundMonitor monitor_;  // last: its thread stops before the state it fills goes
};

}  // namespace platform::testing
