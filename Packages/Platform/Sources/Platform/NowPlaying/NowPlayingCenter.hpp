#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// What the desktop shows as playing: title, artist, live flag, rate, playback
// state, volume and the position in the item. Holds the values only (the
// position is read from a source when asked, as it moves all the time);
// MprisService publishes the shared instance on the session bus (started on
// the first use of shared()). Tests make their own instance and read it back.
// Main thread only; changed() fires after each real change, seeked() after a
// jump of the position. The position source must not outlive what it reads
// (capture the owner weakly).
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

  // Seconds into the current item, from the player; 0 without a source.
  void setPositionSource(std::function<double()> source) { positionSource_ = std::move(source); }
  double position() const { return positionSource_ ? positionSource_() : 0.0; }
  // The position jumped (a seek or a skip) rather than moved on with playback.
  void noteSeeked() { emit seeked(position()); }

  // The volume of what plays, 0 (silent) to 1 (full).
  double volume() const { return volume_; }
  void setVolume(double volume);

 signals:
  void changed();
  void seeked(double position);

 private:
  friend class MprisService;
  static NowPlayingCenter& instance();

  std::optional<Info> info_;
  PlaybackState state_ = PlaybackState::Stopped;
  std::function<double()> positionSource_;
  double volume_ = 1.0;
};

}  // namespace platform
