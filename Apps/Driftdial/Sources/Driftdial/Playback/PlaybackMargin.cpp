#include "Driftdial/Playback/PlaybackMargin.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QPointer>

#include "Platform/MediaPlayer/MediaPlayer.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

namespace driftdial {

namespace {
// Positions closer than this are the same: playback stands still.
constexpr double kStillSeconds = 0.01;
}  // namespace

PlaybackMargin::PlaybackMargin(std::chrono::milliseconds shortestLook, Clock now, std::chrono::milliseconds untimedLook)
    : shortestLook_(shortestLook),
      untimedLook_(untimedLook),
      now_(now ? std::move(now) : [] { return std::chrono::steady_clock::now(); }) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

PlaybackMargin::~PlaybackMargin() { followIndex(nullptr); }

void PlaybackMargin::watch(platform::MediaPlayer& player) {
  player_ = &player;
  buffering_ = false;
  lastPosition_.reset();
  furthest_.reset();
  restartStillness();
  const auto item = player.currentItem();
  followIndex(item ? item->index : nullptr);
  lookIn(shortestLook_);
}

void PlaybackMargin::stop() {
  timer_.stop();
  followIndex(nullptr);
  player_ = nullptr;
  if (buffering_) until_ = std::chrono::steady_clock::now();
  buffering_ = false;
}

void PlaybackMargin::noteJump() {
  lastPosition_.reset();
  furthest_.reset();
  restartStillness();
  // A jump may land right at the newest data, or far enough from it to end a wait.
  if (player_ != nullptr) timer_.start(shortestLook_);
}

void PlaybackMargin::restartStillness() {
  moved_ = false;
  lastMove_ = now_();
  settledSince_.reset();
}

// The index calls from the writer's thread; the look runs on the main thread.
void PlaybackMargin::followIndex(std::shared_ptr<platform::RecordingIndex> index) {
  if (index == index_) return;
  if (index_ && listener_ != 0) index_->removeListener(listener_);  // waits out a call under way
  listener_ = 0;
  index_ = std::move(index);
  if (!index_) return;
  wakeQueued_ = std::make_shared<std::atomic<bool>>(false);
  QPointer<QObject> context(&context_);
  listener_ = index_->addListener([this, context, queued = wakeQueued_] {
    if (queued->exchange(true)) return;
    QMetaObject::invokeMethod(
        &context_,
        [this, context, queued] {
          queued->store(false);
          // Only a wait is ended by new data (looked at soon, not at every
          // append); playback is looked at on its own time.
          if (!context || !buffering_) return;
          const int left = timer_.remainingTime();  // -1 when not running
          if (left < 0 || left > shortestLook_.count()) timer_.start(shortestLook_);
        },
        Qt::QueuedConnection);
  });
}

void PlaybackMargin::lookIn(std::chrono::milliseconds delay) {
  timer_.start(std::clamp(delay, shortestLook_, std::max(shortestLook_, longestLook)));
}

std::optional<double> PlaybackMargin::recordedAhead() const {
  if (player_ == nullptr) return std::nullopt;
  const std::optional<double> newest = player_->duration();
  if (!newest) return std::nullopt;
  return *newest - player_->currentTime();
}

std::chrono::steady_clock::duration PlaybackMargin::waited() const {
  return (buffering_ ? std::chrono::steady_clock::now() : until_) - since_;
}

void PlaybackMargin::check() {
  if (player_ == nullptr) return;
  const std::optional<double> ahead = recordedAhead();
  if (!ahead) {
    checkUntimed();
    return;
  }
  if (!buffering_) {
    if (!playsOn()) {
      lookIn(longestLook);
      return;
    }
    if (stoodStill(*ahead < lowWater, stallGrace)) {
      const double place = furthest_.value_or(player_->currentTime());
      lastPosition_.reset();
      restartStillness();
      lookIn(longestLook);
      if (onStall) onStall(place);
      return;
    }
    if (*ahead >= lowWater) {
      // Playback reaches the low water no sooner than the sound ahead lasts.
      lookIn(std::chrono::milliseconds(static_cast<std::int64_t>((*ahead - lowWater) * 1000)));
      return;
    }
    startWait(longestLook);
  } else {
    if (*ahead < margin) {
      lookIn(longestLook);
      return;
    }
    endWait();
  }
  if (onBufferingChange) onBufferingChange();
}

// Without a newest second to keep a margin behind, running dry shows only as
// a position that stands still. A pipeline left playing then stays silent
// once data comes again (the sink drops it all as late, while the position
// moves on with it), so it waits paused, as for a margin: until the recording
// has grown again and had `margin` to build up.
void PlaybackMargin::checkUntimed() {
  // Growth is the recording's to tell.
  if (!index_) {
    lookIn(untimedLook_);
    return;
  }
  if (!buffering_) {
    if (!playsOn() || !stoodStill(false, untimedGrace)) {
      lookIn(untimedLook_);
      return;
    }
    startWait(untimedLook_);
  } else {
    const auto now = now_();
    if (!grewAt_ && index_->endOffset() > recordedAtWait_) grewAt_ = now;
    const auto built = grewAt_ ? now - *grewAt_ : std::chrono::steady_clock::duration::zero();
    if (!grewAt_ || built < std::chrono::duration<double>(margin)) {
      lookIn(grewAt_
                 ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(margin) - built)
                 : untimedLook_);
      return;
    }
    endWait();
  }
  if (onBufferingChange) onBufferingChange();
}

bool PlaybackMargin::playsOn() {
  // A listener's pause is theirs to end; only sound that runs dry is held.
  if (player_->rate() <= 0) {
    lastPosition_.reset();
    pauseSeen_ = true;
    return false;
  }
  // Played again: it has to get moving from now on.
  if (std::exchange(pauseSeen_, false)) restartStillness();
  return true;
}

void PlaybackMargin::startWait(std::chrono::milliseconds fallback) {
  player_->pause();
  buffering_ = true;
  since_ = std::chrono::steady_clock::now();
  recordedAtWait_ = index_ ? index_->endOffset() : 0;
  grewAt_.reset();
  lookIn(fallback);  // the index's growth wakes the wait
}

void PlaybackMargin::endWait() {
  buffering_ = false;
  until_ = std::chrono::steady_clock::now();
  // Where it waited stays the last position: a pipeline that comes back
  // elsewhere (or nowhere) has moved.
  restartStillness();
  player_->play();
  lookIn(shortestLook_);
}

bool PlaybackMargin::stoodStill(bool ranDry, std::chrono::milliseconds grace) {
  const double position = player_->currentTime();
  const auto now = now_();
  if (player_->isSettling())
    settledSince_.reset();
  else if (!settledSince_)
    settledSince_ = now;
  furthest_ = std::max(furthest_.value_or(position), position);
  if (!lastPosition_ || std::abs(position - *lastPosition_) > kStillSeconds) {
    moved_ = moved_ || lastPosition_.has_value();
    lastPosition_ = position;
    lastMove_ = now;
    return false;
  }
  if (ranDry) return false;  // the wait's to judge
  const bool stoppedPlaying = moved_ && settledSince_ && now - std::max(lastMove_, *settledSince_) >= grace;
  return stoppedPlaying || now - lastMove_ >= startGrace;
}

}  // namespace driftdial
