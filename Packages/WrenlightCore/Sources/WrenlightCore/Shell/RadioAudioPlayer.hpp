#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/MediaPlayer/MediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "WrenlightCore/Shell/PlayerServices.hpp"
#include "WrenlightCore/Shell/RadioChannel.hpp"

namespace wrenlight {

// The shell's player: one channel at a time. play() resolves the channel's
// address through the resolver, then plays it on a new MediaPlayer; a later
// play() supersedes a resolution still under way. Publishes the channel to the
// Now Playing center, answers the desktop's media controls, and skips 15 s
// inside the seekable window of a live stream. A stream that fails is reported:
// the media controls say Stopped and onStateChange runs.
//
// Main thread only. Owns its MediaPlayer. onStateChange is kept strongly and
// must capture its owner weakly. The remote-command handlers and the
// resolution hold the player weakly, so work arriving after its destruction
// does nothing; the centers of `services` must outlive it.
template <RadioChannel Channel>
class RadioAudioPlayer {
 public:
  using Resolver = std::function<QCoro::Task<QUrl>(Channel)>;
  using PlaybackState = platform::NowPlayingCenter::PlaybackState;
  using Command = platform::RemoteCommandCenter::Command;
  using CommandStatus = platform::RemoteCommandCenter::CommandStatus;

  static constexpr double skipInterval = 15.0;

  RadioAudioPlayer(QString broadcasterName, Resolver resolveURL, PlayerServices services = PlayerServices::shared())
      : broadcasterName_(std::move(broadcasterName)),
        resolveURL_(std::move(resolveURL)),
        services_(std::move(services)),
        lifetime_(std::make_shared<RadioAudioPlayer*>(this)) {
    setupRemoteCommands();
  }

  // Plays each channel's streamURL() unchanged.
  explicit RadioAudioPlayer(QString broadcasterName, PlayerServices services = PlayerServices::shared())
      : RadioAudioPlayer(std::move(broadcasterName), streamURLResolver(), std::move(services)) {}

  ~RadioAudioPlayer() = default;
  RadioAudioPlayer(const RadioAudioPlayer&) = delete;
  RadioAudioPlayer& operator=(const RadioAudioPlayer&) = delete;

  std::function<void()> onStateChange;

  const std::optional<Channel>& currentChannel() const { return currentChannel_; }
  const QString& broadcasterName() const { return broadcasterName_; }
  // The player of the last resolved stream, for reading only.
  const platform::MediaPlayer* player() const { return player_.get(); }

  // A player exists, runs, and its stream has not failed.
  bool isPlaying() const {
    return player_ && player_->rate() > 0 && player_->status() != platform::MediaPlayer::Status::Failed;
  }

  void play(const Channel& channel) {
    if (player_) player_->pause();
    currentChannel_ = channel;
    updateNowPlaying(std::nullopt);
    notifyStateChange();
    // The task runs to its end on its own; it holds the player only weakly.
    auto task = resolveAndStart(channel, ++generation_);
    Q_UNUSED(task);
  }

  void pause() {
    if (player_) player_->pause();
    services_.nowPlaying->setPlaybackState(PlaybackState::Paused);
    notifyStateChange();
  }

  void resume() {
    // A failed stream has nothing to resume: start the channel afresh.
    if (player_ && player_->status() == platform::MediaPlayer::Status::Failed && currentChannel_) {
      play(*currentChannel_);
      return;
    }
    if (player_) player_->play();
    services_.nowPlaying->setPlaybackState(PlaybackState::Playing);
    notifyStateChange();
  }

  void skip(double seconds) {
    if (!player_ || !player_->currentItem() || !currentChannel_ || !supportsSeek(*currentChannel_)) return;
    const auto ranges = player_->seekableTimeRanges();
    if (ranges.empty()) return;
    player_->seek(cmTimeClamp(player_->currentTime() + seconds, ranges.back()), true);
  }

  // An absent or empty programme shows the channel over the broadcaster;
  // a programme shows itself over the channel.
  void updateNowPlaying(const std::optional<QString>& programName) {
    if (!currentChannel_) return;
    platform::NowPlayingCenter::Info info;
    info.isLiveStream = true;
    if (!programName || programName->isEmpty()) {
      info.title = currentChannel_->name();
      info.artist = broadcasterName_;
    } else {
      info.title = *programName;
      info.artist = currentChannel_->name();
    }
    services_.nowPlaying->setNowPlayingInfo(info);
    services_.nowPlaying->setPlaybackState(PlaybackState::Playing);
  }

 private:
  static Resolver streamURLResolver() {
    return [](Channel channel) -> QCoro::Task<QUrl> { co_return QUrl(channel.streamURL()); };
  }

  void notifyStateChange() {
    if (onStateChange) onStateChange();
  }

  QCoro::Task<> resolveAndStart(Channel channel, std::uint64_t generation) {
    std::weak_ptr<RadioAudioPlayer*> weak = lifetime_;
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto resolving = resolveURL_(channel);
    const QUrl url = co_await std::move(resolving);
    const auto alive = weak.lock();
    if (!alive) co_return;
    RadioAudioPlayer& self = **alive;
    // Only the newest play() may start its stream, whichever resolution ends first.
    if (self.generation_ != generation || !self.currentChannel_ || !sameChannel(*self.currentChannel_, channel)) {
      co_return;
    }
    self.startPlayer(url);
  }

  void startPlayer(const QUrl& url) {
    player_ = services_.makePlayer();
    platform::MediaPlayer* started = player_.get();
    std::weak_ptr<RadioAudioPlayer*> weak = lifetime_;
    started->onStatusChange = [weak, started] {
      const auto alive = weak.lock();
      if (alive && (*alive)->player_.get() == started) (*alive)->playerStatusChanged();
    };
    started->replaceCurrentItem(platform::MediaPlayer::Item::stream(url.toEncoded().toStdString()));
    started->play();
    // The owner's view (the menu's check mark) follows the running stream.
    notifyStateChange();
  }

  void playerStatusChanged() {
    if (player_->status() != platform::MediaPlayer::Status::Failed) return;
    services_.nowPlaying->setPlaybackState(PlaybackState::Stopped);
    notifyStateChange();
  }

  void setupRemoteCommands() {
    platform::RemoteCommandCenter& center = *services_.remoteCommands;
    std::weak_ptr<RadioAudioPlayer*> weak = lifetime_;
    const auto install = [&center](Command command, std::function<CommandStatus()> handler) {
      center.setEnabled(command, true);
      center.setHandler(command, std::move(handler));
    };
    center.setPreferredSkipInterval(skipInterval);
    install(Command::Play, [weak] {
      const auto alive = weak.lock();
      if (!alive || !(*alive)->currentChannel_) return CommandStatus::CommandFailed;
      (*alive)->play(*(*alive)->currentChannel_);
      return CommandStatus::Success;
    });
    install(Command::Pause, [weak] {
      if (const auto alive = weak.lock()) (*alive)->pause();
      return CommandStatus::Success;
    });
    install(Command::TogglePlayPause, [weak] {
      const auto alive = weak.lock();
      if (!alive) return CommandStatus::Success;
      RadioAudioPlayer& self = **alive;
      if (self.isPlaying()) {
        self.pause();
      } else if (self.player_) {
        self.resume();
      } else if (self.currentChannel_) {
        self.play(*self.currentChannel_);
      }
      return CommandStatus::Success;
    });
    for (const auto& [command, seconds] :
         {std::pair{Command::SkipForward, skipInterval}, std::pair{Command::SkipBackward, -skipInterval}}) {
      install(command, [weak, seconds = seconds] {
        if (const auto alive = weak.lock()) (*alive)->skip(seconds);
        return CommandStatus::Success;
      });
    }
    for (const auto& [command, seconds] :
         {std::pair{Command::NextTrack, skipInterval}, std::pair{Command::PreviousTrack, -skipInterval}}) {
      install(command, [weak, seconds = seconds] {
        const auto alive = weak.lock();
        if (!alive || !(*alive)->currentChannel_ || !supportsSeek(*(*alive)->currentChannel_)) {
          return CommandStatus::CommandFailed;
        }
        (*alive)->skip(seconds);
        return CommandStatus::Success;
      });
    }
  }

  const QString broadcasterName_;
  const Resolver resolveURL_;
  PlayerServices services_;
  std::unique_ptr<platform::MediaPlayer> player_;
  std::optional<Channel> currentChannel_;
  std::uint64_t generation_ = 0;
  // Weak handle for the handlers and the resolution: they outlive nothing.
  std::shared_ptr<RadioAudioPlayer*> lifetime_;
};

}  // namespace wrenlight
