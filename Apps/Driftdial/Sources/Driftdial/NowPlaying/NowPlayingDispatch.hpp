#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"
#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace platform {
class UserDefaults;
}

namespace driftdial {

// Where playback meets the now-playing road. On every channel start it logs
// a tune-in (unless the last history entry was this very tune-in), clears
// the panel's song and starts polling the channel; every now-playing record
// goes to the panel. What the listener hears is recorded: while the record's
// channel sounds (`sounds`: playing, or in a wait announced as buffering)
// the record goes to the history when its song is new, to the notifications
// and, when it names an artist, to Last.fm as now playing and, once per song
// across restarts ("lastScrobbledKey"), as a scrobble 60 s later. The poll
// goes on while the channel is silent, for the panel; the record on air then
// is taken as heard when the channel starts to sound (playbackChanged()),
// dated from then. A scheduled scrobble is dropped when its channel stops
// sounding or changes before it goes out, and its song is no longer counted
// as scrobbled, so that hearing it again schedules it anew.
//
// Main thread only: the player and the poll both call in there, so the
// history key needs no lock. Every collaborator is a callback so the services
// built elsewhere plug in here; an absent one is skipped (without `sounds`
// nothing sounds). The defaults store must outlive the dispatch.
class NowPlayingDispatch {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using RecordCallback = std::function<void(const std::optional<NowPlayingInfo>&)>;

  static constexpr double pollInterval = 60;
  static constexpr std::chrono::seconds scrobbleDelay{60};
  static constexpr const char* lastScrobbledKeyDefault = "lastScrobbledKey";

  struct Dependencies {
    platform::UserDefaults* defaults = nullptr;
    std::function<void(const Channel&, const Country&, const std::string& metadata)> logHistory;
    std::function<void(const std::optional<NowPlayingInfo>&)> showOnPanel;
    // The channel is the one playing and the listener hears it (or it waits, announced, to play on).
    std::function<bool(const Channel&)> sounds;
    std::function<void(const Channel&, double interval, RecordCallback)> startPolling;
    std::function<void(const NowPlayingInfo&, const Channel&, const Country&)> notify;
    // Last.fm: the track now playing, and the scrobble with its timestamp.
    std::function<void(const QString& artist, const QString& title)> updateNowPlaying;
    std::function<void(const QString& artist, const QString& title, std::chrono::system_clock::time_point)> scrobble;
    // Runs the work on the main thread after the delay; never cancelled.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    Clock now = &std::chrono::system_clock::now;
  };

  explicit NowPlayingDispatch(Dependencies dependencies);

  // The player's channel-change handler; does nothing without a channel and country.
  void channelChanged(const std::optional<Channel>& channel, const std::optional<Country>& country);
  void applyMetadata(const NowPlayingInfo& info, const Channel& channel, const Country& country);
  // The player's state changed: the channel may have started or stopped sounding.
  void playbackChanged();

  const std::optional<std::string>& lastHistoryKey() const { return lastHistoryKey_; }

  static std::string tuneInKey(const Channel& channel);
  static std::string songKey(const Channel& channel, const NowPlayingInfo& info);
  static std::string scrobbleKey(const NowPlayingInfo& info);

 private:
  struct OnAir {
    NowPlayingInfo info;
    Channel channel;
    Country country;
  };
  struct ScheduledScrobble {
    std::uint64_t id;
    Channel channel;
    QString key;
    std::optional<QString> keyBefore;  // "lastScrobbledKey" before it was scheduled
  };

  bool sounds(const Channel& channel) const { return deps_.sounds && deps_.sounds(channel); }
  // The record as heard now: history, notifications, Last.fm.
  void hear(const OnAir& onAir);
  void scrobbleDue(std::uint64_t id, const QString& artist, const QString& title);
  // Drops every scheduled scrobble; the songs count as not scrobbled again.
  void dropScheduledScrobbles();

  Dependencies deps_;
  std::optional<std::string> lastHistoryKey_;
  // The last record of the channel polled, and whether it was heard since its channel last started to sound.
  std::optional<OnAir> onAir_;
  bool heard_ = false;
  // In the order they fall due (all wait as long).
  std::deque<ScheduledScrobble> scheduledScrobbles_;
  std::uint64_t nextScrobbleId_ = 0;
  std::shared_ptr<NowPlayingDispatch*> self_ = std::make_shared<NowPlayingDispatch*>(this);
};

}  // namespace driftdial
