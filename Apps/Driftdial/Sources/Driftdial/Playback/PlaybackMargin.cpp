#include "Driftdial/Playback/PlaybackMargin.hpp"

#include "Platform/MediaPlayer/MediaPlayer.hpp"

namespace driftdial {

PlaybackMargin::PlaybackMargin(std::chrono::milliseconds checkInterval) {
  timer_.setInterval(checkInterval);
  QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

void PlaybackMargin::watch(platform::MediaPlayer& player) {
  player_ = &player;
  buffering_ = false;
  timer_.start();
}

void PlaybackMargin::stop() {
  timer_.stop();
  player_ = nullptr;
  if (buffering_) until_ = std::chrono::steady_clock::now();
  buffering_ = false;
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
  const std::optional<double> ahead = recordedAhead();
  if (!ahead) return;
  if (!buffering_) {
    // A listener's pause is theirs to end; only sound that runs dry is held.
    if (player_->rate() <= 0 || *ahead >= lowWater) return;
    player_->pause();
    buffering_ = true;
    since_ = std::chrono::steady_clock::now();
  } else {
    if (*ahead < margin) return;
    buffering_ = false;
    until_ = std::chrono::steady_clock::now();
    player_->play();
  }
  if (onBufferingChange) onBufferingChange();
}

}  // namespace driftdial
