/*
 * Runs the countdown. start() cancels any running one, notes the player's volume and starts the
 * tick source, whose callback reaches tick() only while this object lives. Each tick asks
 * SleepTimerLogic what to do: keep counting, scale the volume, or finish.
 */
#include "Driftdial/Playback/SleepTimer.hpp"

#include <QTimer>

namespace driftdial {

namespace {

// The default tick source, firing once a second until stopped.
class QTimerTickSource : public SleepTimer::TickSource {
 public:
  QTimerTickSource() {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // A copy: the tick may stop the source, which drops onTick_.
      if (auto onTick = onTick_) onTick();
    });
  }
  void start(std::function<void()> onTick) override {
    onTick_ = std::move(onTick);
    timer_.start();
  }
  void stop() override {
    timer_.stop();
    onTick_ = nullptr;
  }
  bool isRunning() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> onTick_;
};

}  // namespace

SleepTimer::SleepTimer(std::unique_ptr<TickSource> ticks, QObject* parent)
    : QObject(parent), ticks_(ticks ? std::move(ticks) : std::make_unique<QTimerTickSource>()) {}

SleepTimer::~SleepTimer() { ticks_->stop(); }

SleepTimer& SleepTimer::shared() {
  static auto* timer = new SleepTimer();
  return *timer;
}

void SleepTimer::setPlayerVolume(float volume) {
  if (hasPlayer()) player_.setVolume(volume);
}

void SleepTimer::start(int minutes) {
  // Cancelling first puts back any volume a running fade lowered, so the volume noted below is the
  // undimmed one.
  cancel();
  logic_.start(minutes);
  originalVolume_ = hasPlayer() && player_.volume ? player_.volume() : 1.0f;
  QPointer<SleepTimer> self(this);
  ticks_->start([self] {
    if (self) self->tick();
  });
}

void SleepTimer::cancel() {
  ticks_->stop();
  setPlayerVolume(originalVolume_);
  logic_.cancel();
}

void SleepTimer::tick() {
  const auto result = logic_.tick();
  switch (result.kind()) {
    case SleepTimerLogic::TickResult::Kind::Counting:
      break;
    case SleepTimerLogic::TickResult::Kind::Fading:
      // For example, an original volume of 0.8 halfway through the fade gives 0.5 × 0.8 = 0.4.
      setPlayerVolume(result.volumeFraction() * originalVolume_);
      break;
    case SleepTimerLogic::TickResult::Kind::Finished:
      finish();
      break;
  }
}

void SleepTimer::finish() {
  ticks_->stop();
  setPlayerVolume(0.0f);
  if (onSleep) onSleep();
  // onSleep runs while the player is silent; the volume is then put back for later playback.
  setPlayerVolume(originalVolume_);
}

}  // namespace driftdial
