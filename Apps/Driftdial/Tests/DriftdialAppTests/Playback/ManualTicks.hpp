#pragma once
// ManualTicks: a sleep timer tick source the test fires by hand.

#include <functional>
#include <utility>

#include "Driftdial/Playback/SleepTimer.hpp"

namespace driftdial::testing {

class ManualTicks : public SleepTimer::TickSource {
 public:
  void start(std::function<void()> onTick) override { onTick_ = std::move(onTick); }
  void stop() override { onTick_ = nullptr; }
  bool isRunning() const override { return static_cast<bool>(onTick_); }
  void fire() {
    if (auto onTick = onTick_) onTick();
  }

 private:
  std::function<void()> onTick_;
};

}  // namespace driftdial::testing
