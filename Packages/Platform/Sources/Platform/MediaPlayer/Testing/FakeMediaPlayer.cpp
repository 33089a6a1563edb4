#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"

namespace platform {

void FakeMediaPlayer::replaceCurrentItem(std::optional<Item> item) {
  item_ = std::move(item);
  if (item_) items.push_back(*item_);
  time = 0;
}

void FakeMediaPlayer::seek(double seconds, bool exact) {
  seeks.push_back({seconds, exact});
  time = seconds;
}

void FakeMediaPlayer::setStatus(Status status) {
  if (status_ == status) return;
  status_ = status;
  if (onStatusChange) onStatusChange();
}

}  // namespace platform
