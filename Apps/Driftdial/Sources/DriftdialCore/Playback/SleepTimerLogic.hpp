#pragma once

#include <cstdint>
#include <string>

namespace driftdial {

// The sleep timer's countdown without any platform type: counts whole seconds
// and says, tick by tick, whether to keep counting, to set a volume fraction
// (the last fadeDuration seconds, linearly towards silence) or to stop. The
// fraction times the volume at the start is the volume to set. A plain value;
// the caller drives tick() once a second.
class SleepTimerLogic {
 public:
  class TickResult {
   public:
    enum class Kind { Fading, Counting, Finished };
    static TickResult fading(float volumeFraction) { return TickResult(Kind::Fading, volumeFraction); }
    static TickResult counting() { return TickResult(Kind::Counting, 0.0f); }
    static TickResult finished() { return TickResult(Kind::Finished, 0.0f); }
    Kind kind() const { return kind_; }
    // Meaningful for Fading only.
    float volumeFraction() const { return volumeFraction_; }
    bool operator==(const TickResult&) const = default;

   private:
    TickResult(Kind kind, float fraction) : kind_(kind), volumeFraction_(fraction) {}
    Kind kind_;
    float volumeFraction_;
  };

  explicit SleepTimerLogic(int fadeDuration) : fadeDuration_(fadeDuration) {}

  void start(std::int64_t minutes);
  void cancel();
  TickResult tick();

  std::int64_t remainingSeconds() const { return remainingSeconds_; }
  bool isStarted() const { return isStarted_; }
  int fadeDuration() const { return fadeDuration_; }
  bool isActive() const { return isStarted_ && remainingSeconds_ > 0; }
  // "m:ss" from whole minutes and the seconds left over: 125 s is "2:05", 3600 s "60:00".
  std::string displayString() const { return displayString(remainingSeconds_); }
  static std::string displayString(std::int64_t seconds);

 private:
  std::int64_t remainingSeconds_ = 0;
  bool isStarted_ = false;
  int fadeDuration_;
};

}  // namespace driftdial
