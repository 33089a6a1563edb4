/*
 * Holds now-playing values and emits changed() only when a setter really alters one, because every
 * setter returns early on an equal value. instance() hands out a single heap object that is never
 * freed; shared() returns that same object and also starts MPRIS publishing once.
 */
#include "Platform/NowPlaying/NowPlayingCenter.hpp"

#include "Platform/NowPlaying/MprisService.hpp"

namespace platform {

NowPlayingCenter::NowPlayingCenter(QObject* parent) : QObject(parent) {}

NowPlayingCenter& NowPlayingCenter::instance() {
  static auto* center = new NowPlayingCenter();
  return *center;
}

NowPlayingCenter& NowPlayingCenter::shared() {
  NowPlayingCenter& center = instance();
  MprisService::publishShared();
  return center;
}

void NowPlayingCenter::setNowPlayingInfo(std::optional<Info> info) {
  if (info == info_) return;
  info_ = std::move(info);
  emit changed();
}

void NowPlayingCenter::setPlaybackRate(double rate) {
  // Without info there is no rate to change, so the call is dropped and no signal is sent.
  if (!info_ || info_->playbackRate == rate) return;
  info_->playbackRate = rate;
  emit changed();
}

void NowPlayingCenter::setPlaybackState(PlaybackState state) {
  if (state == state_) return;
  state_ = state;
  emit changed();
}

void NowPlayingCenter::setVolume(double volume) {
  // Exact comparison: any different double, however close, counts as a change.
  if (volume == volume_) return;
  volume_ = volume;
  emit changed();
}

}  // namespace platform
