/*
 * Handles the fake player's item changes, seeks and status changes, recording them for the test,
 * and tells each item's first audio once.
 */
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"

namespace platform {

void FakeMediaPlayer::replaceCurrentItem(std::optional<Item> item) {
  item_ = std::move(item);
  if (item_) items.push_back(*item_);
  time = 0;
  // Cleared so that audioArrives() tells onFirstAudio once for the new item.
  audioTold_ = false;
  if (rate_ > 0 && soundsOnPlay) audioArrives();
}

void FakeMediaPlayer::audioArrives() {
  if (!item_ || audioTold_) return;
  audioTold_ = true;
  if (onFirstAudio) onFirstAudio(std::chrono::steady_clock::now());
}

void FakeMediaPlayer::seek(double seconds, bool exact) {
  seeks.push_back({seconds, exact});
  time = seconds;
}

void FakeMediaPlayer::setStatus(Status status) {
  // Setting the same status again calls no callback.
  if (status_ == status) return;
  status_ = status;
  if (onStatusChange) onStatusChange();
}

}  // namespace platform
