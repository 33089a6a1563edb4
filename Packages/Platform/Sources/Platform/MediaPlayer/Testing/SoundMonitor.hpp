#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;

namespace platform::testing {

// Records a sound server's monitor source (what one of its sinks plays) on a
// thread of its own and hands each fragment, as 48 kHz mono S16 samples with
// the time its last sample arrived, to a callback on that thread. `server` is
// a PulseAudio address ("unix:<socket>"); empty means the default one
// (PULSE_SERVER, as the test sandbox sets it with DRIFTDIAL_SOUND_SERVER=1).
// The destructor stops the thread before it returns.
class SoundMonitor {
 public:
  static constexpr int kRate = 48000;
  using Fragment = std::function<void(const std::int16_t* samples, std::size_t count,
                                      std::chrono::steady_clock::time_point lastArrived)>;

  SoundMonitor(const std::string& source, Fragment onFragment, const std::string& server = {});
  ~SoundMonitor();
  SoundMonitor(const SoundMonitor&) = delete;
  SoundMonitor& operator=(const SoundMonitor&) = delete;

  bool running() const { return running_; }

 private:
  void pull();

  Fragment onFragment_;
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The silences of 20 ms or more a monitor hears once the first sound came,
// each with its length in samples and the times it began and ended (as
// near as the fragments' arrival tells). Thread-safe.
class SilenceLog {
 public:
  using Clock = std::chrono::steady_clock;
  struct Silence {
    Clock::time_point from;
    Clock::time_point to;
    long samples = 0;
    double seconds() const { return static_cast<double>(samples) / SoundMonitor::kRate; }
  };

  explicit SilenceLog(const std::string& source, const std::string& server = {});

  bool running() const { return monitor_.running(); }
  bool heardSound() const;
  // When the newest sound was heard (the epoch before any).
  Clock::time_point lastSound() const;
  // Ended silences, and one still under way.
  std::vector<Silence> silences() const;

 private:
  void hear(const std::int16_t* samples, std::size_t count, Clock::time_point arrived);

  mutable std::mutex mutex_;
  bool heard_ = false;
  Clock::time_point lastSound_;
  long silentRun_ = 0;
  Clock::time_point lastArrived_;
  std::vector<Silence> silences_;
  SoundMonitor monitor_;  // last: its thread stops before the state it fills goes
};

// What a monitor hears of TestMedia's second tones, in blocks of 0.1 s: loud
// or not, and the second (modulo TestMedia::kSecondTonePeriod) the pitch
// stands for, counted by its zero crossings. Thread-safe.
class HeardSeconds {
 public:
  using Clock = std::chrono::steady_clock;
  struct Block {
    Clock::time_point firstLoud;  // first loud sample (the block's start when quiet)
    bool loud = false;
    int second = -1;
  };
  static constexpr std::size_t kBlock = SoundMonitor::kRate / 10;

  explicit HeardSeconds(const std::string& source, const std::string& server = {});

  bool running() const { return monitor_.running(); }
  // Loud blocks whose sound began at or after `from`.
  std::vector<Block> loudSince(Clock::time_point from) const;
  // The first loud block after `from` that sounds `second` (or the one after it).
  std::optional<Block> firstSounding(Clock::time_point from, int second) const;

 private:
  void hear(const std::int16_t* samples, std::size_t count, Clock::time_point lastArrived);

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
