/*
 * Turns the monitor's samples into 100 ms blocks, each loud or not and the second its pitch stands
 * for. Tests then search those blocks in arrival order; the monitor's thread fills them under the
 * same lock the readers take.
 */
#include "Platform/MediaPlayer/Testing/HeardSeconds.hpp"

#include <cstdlib>

#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

namespace platform::testing {

HeardSeconds::HeardSeconds(const std::string& source, const std::string& server)
    : monitor_(
          source,
          [this](const std::int16_t* samples, std::size_t count, Clock::time_point arrived) {
            add(samples, count, arrived);
          },
          server) {}

void HeardSeconds::add(const std::int16_t* samples, std::size_t count, Clock::time_point lastArrived) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    // Sample i is dated (count - i) samples before lastArrived: with count 100, the first is
    // 100/kRate seconds earlier and the last 1/kRate.
    const auto at = lastArrived - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      static_cast<double>(count - i) / SoundMonitor::kRate));
    const int value = samples[i];
    if (filled_ == 0) {
      current_ = Block{at, false, -1};
      crossings_ = 0;
      loudSamples_ = 0;
    }
    // A magnitude above 1000 is loud; the block counts as loud when more than half its samples
    // are.
    if (std::abs(value) > 1000) {
      if (loudSamples_ == 0) current_.firstLoud = at;
      ++loudSamples_;
    }
    // A sign change is a zero crossing; previous_ carries over between batches, so a crossing at a
    // batch boundary still counts.
    if ((value >= 0) != (previous_ >= 0)) ++crossings_;
    previous_ = value;
    if (++filled_ == kBlock) {
      current_.loud = loudSamples_ > static_cast<int>(kBlock / 2);
      // There are two crossings per cycle in a 0.1 s block: for example, 88 crossings are 44
      // cycles in 0.1 s, which is 440 Hz.
      current_.second = TestMedia::secondOfPitch(crossings_ / 2.0 / 0.1);
      blocks_.push_back(current_);
      filled_ = 0;
    }
  }
}

std::optional<HeardSeconds::Block> HeardSeconds::firstSteady(Clock::time_point from) const {
  std::lock_guard lock(mutex_);
  const int period = TestMedia::kSecondTonePeriod;
  for (std::size_t i = 0; i + 1 < blocks_.size(); ++i) {
    const Block& block = blocks_[i];
    const Block& next = blocks_[i + 1];
    if (!block.loud || block.firstLoud < from || !next.loud) continue;
    // The modulo lets the next block belong to the following second even where the tone period
    // wraps round to 0.
    if (next.second == block.second || next.second == (block.second + 1) % period) return block;
  }
  return std::nullopt;
}

std::optional<HeardSeconds::Block> HeardSeconds::firstSounding(Clock::time_point from, int second) const {
  std::lock_guard lock(mutex_);
  const int period = TestMedia::kSecondTonePeriod;
  for (const Block& block : blocks_) {
    if (block.firstLoud < from || !block.loud) continue;
    if (block.second == second % period || block.second == (second + 1) % period) return block;
  }
  return std::nullopt;
}

std::vector<HeardSeconds::Block> HeardSeconds::loud(Clock::time_point from) const {
  std::lock_guard lock(mutex_);
  std::vector<Block> out;
  for (const Block& block : blocks_) {
    if (block.loud && block.firstLoud >= from) out.push_back(block);
  }
  return out;
}

}  // namespace platform::testing
