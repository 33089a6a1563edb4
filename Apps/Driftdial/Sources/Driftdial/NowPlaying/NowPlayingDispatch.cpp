#include "Driftdial/NowPlaying/NowPlayingDispatch.hpp"

#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

NowPlayingDispatch::NowPlayingDispatch(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::string NowPlayingDispatch::tuneInKey(const Channel& channel) { return channel.id + "|TUNE_IN"; }

std::string NowPlayingDispatch::songKey(const Channel& channel, const NowPlayingInfo& info) {
  return channel.id + "|" + info.artist.value_or("") + "|" + info.title;
}

std::string NowPlayingDispatch::scrobbleKey(const NowPlayingInfo& info) {
  return info.artist.value_or("") + "|" + info.title;
}

void NowPlayingDispatch::channelChanged(const std::optional<Channel>& channel, const std::optional<Country>& country) {
  if (!channel || !country) return;
  // The channel heard until now is left (or started again): its song's scrobble is not earned.
  dropScheduledScrobbles();
  onAir_.reset();
  heard_ = false;
  const std::string key = tuneInKey(*channel);
  if (lastHistoryKey_ != key) {
    if (deps_.logHistory) deps_.logHistory(*channel, *country, "");
    lastHistoryKey_ = key;
  }
  if (deps_.showOnPanel) deps_.showOnPanel(std::nullopt);
  if (!deps_.startPolling) return;
  std::weak_ptr<NowPlayingDispatch*> weak = self_;
  deps_.startPolling(*channel, pollInterval,
                     [weak, channel = *channel, country = *country](const std::optional<NowPlayingInfo>& record) {
                       const auto self = weak.lock();
                       if (self && record) (*self)->applyMetadata(*record, channel, country);
                     });
}

void NowPlayingDispatch::applyMetadata(const NowPlayingInfo& info, const Channel& channel, const Country& country) {
  if (deps_.showOnPanel) deps_.showOnPanel(info);
  onAir_ = OnAir{info, channel, country};
  heard_ = sounds(channel);
  if (heard_) hear(*onAir_);
}

void NowPlayingDispatch::playbackChanged() {
  if (!scheduledScrobbles_.empty() && !sounds(scheduledScrobbles_.back().channel)) dropScheduledScrobbles();
  if (!onAir_) return;
  if (!sounds(onAir_->channel)) {
    heard_ = false;
  } else if (!heard_) {
    // What is on air is heard from now on, not from when it was polled.
    heard_ = true;
    hear(*onAir_);
  }
}

void NowPlayingDispatch::hear(const OnAir& onAir) {
  const auto& [info, channel, country] = onAir;
  const std::string key = songKey(channel, info);
  if (lastHistoryKey_ != key) {
    lastHistoryKey_ = key;
    if (deps_.logHistory) deps_.logHistory(channel, country, info.title);
  }
  if (deps_.notify) deps_.notify(info, channel, country);
  if (!info.artist || info.artist->empty()) return;

  const QString artist = QString::fromStdString(*info.artist);
  const QString title = QString::fromStdString(info.title);
  if (deps_.updateNowPlaying) deps_.updateNowPlaying(artist, title);
  const QString lastScrobbled = QString::fromLatin1(lastScrobbledKeyDefault);
  const QString scrobble = QString::fromStdString(scrobbleKey(info));
  if (deps_.defaults == nullptr) return;
  const std::optional<QString> before = deps_.defaults->string(lastScrobbled);
  if (before == scrobble) return;
  deps_.defaults->setString(lastScrobbled, scrobble);
  if (!deps_.schedule) return;
  const std::uint64_t id = nextScrobbleId_++;
  scheduledScrobbles_.push_back({id, channel, scrobble, before});
  std::weak_ptr<NowPlayingDispatch*> weak = self_;
  deps_.schedule(scrobbleDelay, [weak, id, artist, title] {
    if (const auto self = weak.lock()) (*self)->scrobbleDue(id, artist, title);
  });
}

// Sent only while the channel has sounded all along; the timestamp is taken when the delay ends.
void NowPlayingDispatch::scrobbleDue(std::uint64_t id, const QString& artist, const QString& title) {
  if (scheduledScrobbles_.empty() || scheduledScrobbles_.front().id != id) return;  // dropped
  if (!sounds(scheduledScrobbles_.front().channel)) {
    dropScheduledScrobbles();
    return;
  }
  scheduledScrobbles_.pop_front();
  if (deps_.scrobble) deps_.scrobble(artist, title, deps_.now());
}

void NowPlayingDispatch::dropScheduledScrobbles() {
  if (scheduledScrobbles_.empty()) return;
  // The last song sent counts as the last scrobbled again, unless a later one was counted meanwhile.
  const QString lastScrobbled = QString::fromLatin1(lastScrobbledKeyDefault);
  if (deps_.defaults != nullptr && deps_.defaults->string(lastScrobbled) == scheduledScrobbles_.back().key) {
    if (const auto& before = scheduledScrobbles_.front().keyBefore)
      deps_.defaults->setString(lastScrobbled, *before);
    else
      deps_.defaults->remove(lastScrobbled);
  }
  scheduledScrobbles_.clear();
}

}  // namespace driftdial
