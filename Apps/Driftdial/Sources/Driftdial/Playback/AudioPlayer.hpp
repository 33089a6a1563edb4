#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include "Driftdial/Playback/PlaybackMargin.hpp"
#include "Driftdial/Playback/StreamBuffer.hpp"
#include "DriftdialCore/Library/Channel.hpp"
#include "DriftdialCore/Library/Country.hpp"
#include "Platform/MediaPlayer/MediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"

namespace platform {
class CancelToken;
class HttpClient;
class RemoteCommandCenter;
class UserDefaults;
}  // namespace platform

namespace driftdial {

// The application's one player. A channel reaches the MediaPlayer by one of
// three roads: HLS directly; British HLS after picking the rewindable variant
// from its master playlist; anything else through a StreamBuffer whose growing
// file is played 0.3 s after the download starts. Publishes what plays to the
// NowPlayingCenter (position, volume and every jump of the position included)
// and answers the RemoteCommandCenter, which offers Play and Pause only once a
// channel has been chosen (before that a single press does nothing; a double
// press of Play still plays a random channel), and the skips only while they
// act (canSkip()).
//
// A channel started (picked, or played again after a failure) waits until its
// first sound reaches the output: the audio came through to the sink while
// the media player plays, not paused nor waiting for its margin. That wait is
// the buffering state below like any other; only once the sound has started
// does the channel play (isPlaying()) and sound (sounds()), so what is on
// air counts as heard from then. Players are made only once the media
// framework is ready (`mediaReady`: GStreamer, whose first start builds its
// plugin registry): a start before that waits for it, announced as the same
// wait, and the event loop runs on meanwhile.
//
// A buffered stream keeps a margin behind its newest recorded data
// (PlaybackMargin: within 0.1 s of it playback waits until 3 s are recorded
// again, and a skip forward stops that margin short of it); playback that
// stands still while it should sound is said on the console and re-opened
// where the listener was (one whose recording has no time, which no re-open
// could find the place in, waits instead). The wait is the buffering state:
// silent, shown as buffering by onStateChange's listeners and to the desktop
// as Paused. MPRIS knows no buffering: Paused tells what the listener meets,
// no sound and a position that holds; Playing would claim sound and a moving
// position (the very lie of a player gone silent), Stopped a channel that has
// ended. Play or toggle while buffering keeps waiting; pause ends the wait
// (a start paused before its sound waits again once played).
//
// A channel that cannot play (its stream request fails, or the media player
// reports an error) leaves the player failed: silent, shown as failed by
// onStateChange's listeners and as stopped to the desktop, until the next
// start; resume() then starts the channel afresh, from its address in the
// catalogue as it is then (a downloaded list may have moved it). A buffered
// stream that stops delivering after it started (StreamBuffer's stall and
// trickle rules) fails once playback has used up what was recorded: when it
// waits for data that will not come, or makes no progress for
// `endOfRecordingGrace` while playing (a format whose newest data is not known).
//
// Main thread only. Owns the current MediaPlayer and StreamBuffer. The stored
// callbacks are called on the main thread and must capture their owner weakly.
// Timers, the master-playlist fetch and remote-command handlers hold the player
// weakly (QPointer), so late work after destruction does nothing.
class AudioPlayer : public QObject {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Dependencies {
    platform::MediaPlayerFactory makePlayer;
    std::function<std::unique_ptr<StreamBuffer>()> makeBuffer;
    std::function<std::vector<Country>()> catalogue;
    platform::UserDefaults* defaults = nullptr;
    platform::HttpClient* http = nullptr;
    platform::NowPlayingCenter* nowPlaying = nullptr;
    platform::RemoteCommandCenter* remoteCommands = nullptr;
    Clock now;                                                  // double-press timing
    std::function<std::size_t(std::size_t count)> randomIndex;  // uniform in [0, count)
    // Makes the media framework ready to make players (called once, as this
    // player is made: that starts it) and answers when it is; absent: ready.
    std::function<QFuture<void>()> mediaReady;
    std::chrono::milliseconds bufferHandOffDelay{300};
    std::chrono::milliseconds bufferPollInterval{10'000};
    // How often a recording that has ended is checked for playback at its end.
    std::chrono::milliseconds endOfRecordingCheck{1'000};
    // The soonest a buffered stream's margin behind its newest data is looked at again.
    std::chrono::milliseconds marginCheck{100};
    // The longest wait between looks for the time of a stream that has none yet.
    std::chrono::milliseconds longestTimeLook{2'000};

    // The application's real collaborators (shared instances, GStreamer).
    static Dependencies shared();
  };

  static constexpr double skipInterval = 15.0;
  static constexpr std::chrono::milliseconds doublePressWindow{500};
  static constexpr std::chrono::seconds endOfRecordingGrace{3};

  explicit AudioPlayer(Dependencies dependencies = Dependencies::shared());
  ~AudioPlayer() override;

  void playRandomChannel();
  void play(const Channel& channel, const Country& country);
  void pause();
  void resume();
  // Moves by `seconds`, clamped to what can be sought; false, and nothing
  // moves, where it cannot act (see canSkip()), or where that edge leaves it
  // less than a second to go (at the oldest second kept, going back; within
  // about an Ogg page of the margin behind the newest data, going forward).
  bool skip(double seconds);
  // The listener chose another sound output (`sink` as the output menu lists
  // it; "" = the system default). What plays moves there as it is: the same
  // recording, place and state, paused or playing (an HLS stream, whose
  // timeline starts anew with its pipeline, is taken up at its live edge). A
  // failed channel is started again, as resume() does; later players are
  // made for the new output by makePlayer.
  void moveToOutput(const std::string& sink);
  // Jumps to `seconds` on the current item's timeline when it lies inside the
  // last seekable range (or within the duration); false, and nothing moves, otherwise.
  bool seekTo(double seconds);
  // The skips and seeks act: the current item has time to move in (a seekable
  // range or a duration) and the channel has not failed. Only then are the
  // panel's ±15 s buttons and the desktop's Next, Previous and Seek offered;
  // a stream that gains time later is looked at until it has it.
  bool canSkip() const;
  void updateNowPlaying();

  // The listener's volume, 0 to 1: kept across channel starts (every start
  // makes a new media player) and published to the desktop.
  float volume() const { return volume_; }
  void setVolume(float volume);

  platform::MediaPlayer* player() const { return player_.get(); }
  StreamBuffer* streamBuffer() const { return streamBuffer_.get(); }
  const std::optional<Channel>& currentChannel() const { return currentChannel_; }
  const std::optional<Country>& currentCountry() const { return currentCountry_; }
  // The current channel could not be played (see above).
  bool hasFailed() const { return failed_; }
  // The buffered stream's download ended; what was recorded still plays.
  bool recordingHasEnded() const { return endOfRecording_.has_value(); }
  // The channel's sound has started and its media player plays; it has not failed.
  bool isPlaying() const { return soundStarted_ && player_ && player_->rate() > 0 && !failed_; }
  // Silent until the channel's first sound, or until the buffered stream has
  // recorded its margin again; plays on by itself.
  bool isBuffering() const { return !failed_ && (awaitingSound_ || margin_.isBuffering()); }
  // What the listener hears of the channel: it plays, or, once its sound has
  // started, waits, announced, to play on.
  bool sounds() const { return isPlaying() || (soundStarted_ && margin_.isBuffering()); }
  // Plays, or waits to (its first sound or its margin): what pause would stop.
  bool playsOrWaits() const { return isPlaying() || isBuffering(); }
  bool isBufferPollerRunning() const { return pollerTimer_.isActive(); }

  std::function<void()> onStateChange;
  std::function<void(const std::optional<Channel>&, const std::optional<Country>&)> onChannelChange;
  std::function<void()> onDoublePlayPress;

 private:
  // The current channel and country as the catalogue lists them now; as last played where it no longer does.
  std::pair<Channel, Country> currentAsListed() const;
  // Starts the channel's road to the media player (a buffer, HLS, or the British master playlist).
  void startRoad(const Channel& channel);
  void startBBCStream(const Channel& channel);
  QCoro::Task<> runBBCStream(Channel channel, std::string masterURL);
  static QCoro::Task<std::optional<std::string>> fetchBBCDVRURL(platform::HttpClient& http, std::string masterURL,
                                                                std::shared_ptr<platform::CancelToken> cancel);
  bool detectAndHandleDoublePlayTap();
  void startBufferPoller();
  void stopBufferPoller();
  void pollBuffer();
  void seekNearEndIfPending();
  void setupRemoteCommands();
  void offerPlaybackCommands();
  // Offers the skip commands where they act; true when that changed.
  bool offerSkipCommands();
  void lookForTime();
  // A player not `playing` loads its item paused.
  void startPlayer(platform::MediaPlayer::Item item, bool playing = true);
  platform::MediaPlayer::Item bufferItem() const;
  void notifyStateChange();
  // Pauses the media player and shows the desktop `shown` (Paused, or Stopped for Stop).
  void silence(platform::NowPlayingCenter::PlaybackState shown);
  void fail(const QString& reason);
  void publishFailure();
  void streamFailed(const QString& reason, bool recordedSome);
  void checkEndOfRecording();
  void bufferingChanged();
  void playbackStalled(double place);
  // The channel's sound starts once its audio reached the output and the player plays it.
  void checkSoundStarted();
  void mediaBecameReady();
  void seekAndTell(double seconds);

  Dependencies deps_;
  std::unique_ptr<platform::MediaPlayer> player_;
  std::unique_ptr<StreamBuffer> streamBuffer_;
  std::optional<Channel> currentChannel_;
  std::optional<Country> currentCountry_;
  std::optional<std::chrono::steady_clock::time_point> lastPlayPressAt_;
  QTimer pollerTimer_;
  PlaybackMargin margin_;
  bool seekNearEndPending_ = false;
  bool failed_ = false;
  // The channel was told to play and its sound has not started yet (not while paused).
  bool awaitingSound_ = false;
  // The channel's audio reached the output since it started; its sound started since.
  bool audioReached_ = false;
  bool soundStarted_ = false;
  // The media framework is ready; until then the last start waits in `pendingStart_`.
  bool mediaReady_ = true;
  QFutureWatcher<void> mediaWatch_;
  std::function<void()> pendingStart_;
  std::optional<QString> endOfRecording_;  // why the download ended
  QTimer endOfRecordingTimer_;
  // Looks again, less often each time, for the time of an item that has none yet.
  QTimer timeLook_;
  bool skipsOffered_ = false;
  // The current media player's item showed time: a seek under way that hides
  // its range for a moment does not take the offer back.
  bool timed_ = false;
  std::optional<std::pair<double, std::chrono::steady_clock::time_point>> lastProgress_;
  // Counts starts and pauses: a buffered start's hand-off runs only if neither came after it.
  std::uint64_t handOff_ = 0;
  float volume_ = 1.0f;
  // Cancelled only when the player goes away: a fetch for an old channel runs
  // to its end and its answer is dropped by the channel check.
  std::shared_ptr<platform::CancelToken> lifetime_;
};

}  // namespace driftdial
