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
  const QString scrobble = QString::fromStdString(scrobbleKey(info));
  if (deps_.defaults == nullptr || deps_.defaults->string(QString::fromLatin1(lastScrobbledKeyDefault)) == scrobble) {
    return;
  }
  deps_.defaults->setString(QString::fromLatin1(lastScrobbledKeyDefault), scrobble);
  if (!deps_.schedule) return;
  // Sent whatever plays by then; the timestamp is taken when the delay ends.
  deps_.schedule(scrobbleDelay, [send = deps_.scrobble, now = deps_.now, artist, title] {
    if (send) send(artist, title, now());
  });
}

}  // namespace driftdial
