#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace platform {

// What the desktop shows as playing: title, artist, live flag, rate and playback
// state. Holds the values only; MprisService publishes the shared instance on the
// session bus (started on the first use of shared()). Tests make their own
// instance and read it back. Main thread only; changed() fires after each real
// change.
class NowPlayingCenter : public QObject {
  Q_OBJECT
 public:
  enum class PlaybackState { Stopped, Playing, Paused };

  struct Info {
    QString title;
    QString artist;
    bool isLiveStream = false;
    double playbackRate = 0.0;
    double defaultPlaybackRate = 1.0;
    bool operator==(const Info&) const = default;
  };

  explicit NowPlayingCenter(QObject* parent = nullptr);

  // Created on first use, never destroyed; also publishes it (and the shared
  // RemoteCommandCenter) as MPRIS player "driftdial".
  static NowPlayingCenter& shared();

  const std::optional<Info>& nowPlayingInfo() const { return info_; }
  // Replaces every entry; nullopt clears the information.
  void setNowPlayingInfo(std::optional<Info> info);
  // Changes only the rate entry, when there is information.
  void setPlaybackRate(double rate);

  PlaybackState playbackState() const { return state_; }
  void setPlaybackState(PlaybackState state);

 signals:
  void changed();

 private:
  friend class MprisService;
  static NowPlayingCenter& instance();

  std::optional<Info> info_;
  PlaybackState state_ = PlaybackState::Stopped;
};

}  // namespace platform
