/*
 * Moves the countdown along: start sets the remaining seconds and marks the timer started, and
 * tick counts down and sorts the result into one of three kinds. The started flag is cleared when
 * tick reaches zero or when cancel is called.
 */
#include "DriftdialCore/Playback/SleepTimerLogic.hpp"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace driftdial {

void SleepTimerLogic::start(std::int64_t minutes) {
  // Saturate rather than overflow on absurd inputs.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 60;
  // limit is max/60, so limit*60 cannot overflow. Negative minutes leave a negative count, which
  // the first tick treats as finished.
  remainingSeconds_ = minutes > limit ? limit * 60 : minutes < -limit ? -limit * 60 : minutes * 60;
  isStarted_ = true;
}

void SleepTimerLogic::cancel() {
  remainingSeconds_ = 0;
  isStarted_ = false;
}

SleepTimerLogic::TickResult SleepTimerLogic::tick() {
  // This branch handles start(0), a negative start and ticks after the end: each returns finished
  // again, and the count never goes below zero.
  if (remainingSeconds_ <= 0) {
    isStarted_ = false;
    return TickResult::finished();
  }
  --remainingSeconds_;
  if (remainingSeconds_ == 0) {
    isStarted_ = false;
    return TickResult::finished();
  }
  if (remainingSeconds_ > fadeDuration_) return TickResult::counting();
  // With fadeDuration 10, the tick that reaches 10 returns 1.0, then 0.9 and so on down to 0.1 at
  // 1; the tick that reaches 0 returns finished. A fadeDuration of 0 or less never gets here,
  // because any positive count is larger, so there is no division by zero.
  return TickResult::fading(static_cast<float>(remainingSeconds_) / static_cast<float>(fadeDuration_));
}

std::string SleepTimerLogic::displayString(std::int64_t seconds) {
  const std::int64_t minutes = seconds / 60;
  char text[48];
  // PRId64 is the printf conversion for int64_t.
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, minutes, seconds - minutes * 60);
  return text;
}

}  // namespace driftdial
