#include "Driftdial/Playback/AudioPlayer.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>

#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Playback/PlayerDefaultsKeys.hpp"
#include "DriftdialCore/Playback/StreamURLResolver.hpp"
#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

Q_LOGGING_CATEGORY(lcAudioPlayer, "driftdial.playback")

using Command = platform::RemoteCommandCenter::Command;
using CommandStatus = platform::RemoteCommandCenter::CommandStatus;
using PlaybackState = platform::NowPlayingCenter::PlaybackState;

// Playback within this much of the end of what the item knows re-opens the file.
constexpr double kCatchUpMargin = 5.0;
// Master playlists are a few kilobytes; an address that turns out to be an endless
// stream must not be buffered for ever.
constexpr qint64 kMaxMasterPlaylistBytes = 1024 * 1024;
// The first look for the time of a stream that has none yet; each next one waits twice as long.
constexpr std::chrono::milliseconds kFirstTimeLook{100};
// A skip the edges of what can be sought leave less than this to go is no skip
// (no seek, no Seeked, no pipeline built again): at the oldest kept second it
// would stay where it is, at the newest data go on by less than the step by
// which a recording's newest time moves (an Ogg page, up to about a second).
constexpr double kLeastSkip = 1.0;

// A stream has time to skip in: a seekable range, or a duration.
bool hasTime(const platform::MediaPlayer& player) {
  return !player.seekableTimeRanges().empty() || player.duration().has_value();
}

}  // namespace

AudioPlayer::Dependencies AudioPlayer::Dependencies::shared() {
  Dependencies deps;
  deps.makePlayer = [] { return std::make_unique<platform::GstMediaPlayer>(); };
  deps.makeBuffer = [] { return std::make_unique<StreamBuffer>(); };
  deps.catalogue = [] { return ChannelStore::shared().countries(); };
  deps.defaults = &platform::UserDefaults::shared();
  deps.http = &platform::HttpClient::shared();
  deps.nowPlaying = &platform::NowPlayingCenter::shared();
  deps.remoteCommands = &platform::RemoteCommandCenter::shared();
  deps.mediaReady = [] { return platform::startGStreamer(); };
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.randomIndex = [](std::size_t count) {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
  };
  return deps;
}

AudioPlayer::AudioPlayer(Dependencies dependencies)
    : deps_(std::move(dependencies)), margin_(deps_.marginCheck, deps_.now), lifetime_(platform::CancelToken::make()) {
  pollerTimer_.setInterval(deps_.bufferPollInterval);
  connect(&pollerTimer_, &QTimer::timeout, this, [this] { pollBuffer(); });
  endOfRecordingTimer_.setInterval(deps_.endOfRecordingCheck);
  connect(&endOfRecordingTimer_, &QTimer::timeout, this, [this] { checkEndOfRecording(); });
  timeLook_.setSingleShot(true);
  connect(&timeLook_, &QTimer::timeout, this, [this] { lookForTime(); });
  margin_.onBufferingChange = [this] { bufferingChanged(); };  // members: they go with the player
  margin_.onStall = [this](double seconds) { playbackStalled(seconds); };
  setupRemoteCommands();
  QPointer<AudioPlayer> self(this);
  deps_.nowPlaying->setPositionSource([self] { return self && self->player_ ? self->player_->currentTime() : 0.0; });
  deps_.nowPlaying->setVolume(volume_);
  if (deps_.mediaReady) {
    // Started now, with the program: a pick finds it ready, or waits for it.
    QFuture<void> ready = deps_.mediaReady();
    mediaReady_ = ready.isFinished();
    if (!mediaReady_) {
      connect(&mediaWatch_, &QFutureWatcher<void>::finished, this, [this] { mediaBecameReady(); });
      mediaWatch_.setFuture(ready);
    }
  }
}

AudioPlayer::~AudioPlayer() { lifetime_->cancel(); }

void AudioPlayer::mediaBecameReady() {
  mediaReady_ = true;
  if (auto start = std::exchange(pendingStart_, nullptr)) start();
}

void AudioPlayer::notifyStateChange() {
  offerSkipCommands();
  if (onStateChange) onStateChange();
}

bool AudioPlayer::canSkip() const {
  if (failed_ || !player_ || !player_->currentItem()) return false;
  return timed_ || hasTime(*player_);
}

bool AudioPlayer::offerSkipCommands() {
  const bool can = canSkip();
  if (can && player_) timed_ = true;
  // Nothing to look for before a channel or after a failure: the next start looks again.
  if (can || failed_ || !player_ || !player_->currentItem()) {
    timeLook_.stop();
  } else if (!timeLook_.isActive()) {
    timeLook_.start();
  }
  if (can == skipsOffered_) return false;
  skipsOffered_ = can;
  for (Command command : {Command::SkipForward, Command::SkipBackward, Command::NextTrack, Command::PreviousTrack})
    deps_.remoteCommands->setWithheld(command, !can);
  return true;
}

void AudioPlayer::lookForTime() {
  timeLook_.setInterval(std::min(timeLook_.intervalAsDuration() * 2, deps_.longestTimeLook));
  if (offerSkipCommands() && onStateChange) onStateChange();
}

// One console line per failure; the listeners show it and play starts afresh.
void AudioPlayer::fail(const QString& reason) {
  if (failed_ || !currentChannel_) return;
  failed_ = true;
  awaitingSound_ = false;
  endOfRecordingTimer_.stop();
  margin_.stop();
  ++handOff_;
  stopBufferPoller();
  if (player_) player_->pause();
  if (streamBuffer_) streamBuffer_->stop();
  // A pipeline that fails while it is being built posts its reason as a
  // message queued right behind: the line waits for it.
  QPointer<AudioPlayer> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, channel = *currentChannel_, reason, made = player_.get()] {
        QString why = reason;
        if (why.isEmpty() && self && made != nullptr && self->player_.get() == made)
          why = QString::fromStdString(made->errorText());
        qCWarning(lcAudioPlayer).noquote()
            << QStringLiteral("channel %1 (%2) cannot be played: %3")
                   .arg(QString::fromStdString(channel.id), QString::fromStdString(channel.streamURL),
                        why.isEmpty() ? QStringLiteral("unknown error") : why);
      },
      Qt::QueuedConnection);
  publishFailure();
  notifyStateChange();
}

// Before any audio arrived there is nothing to play: the channel fails now.
// Otherwise the listener hears the rest of the recording first.
void AudioPlayer::streamFailed(const QString& reason, bool recordedSome) {
  // Waiting for more already: none will come.
  if (!recordedSome || margin_.isBuffering()) {
    fail(reason);
    return;
  }
  endOfRecording_ = reason;
  lastProgress_.reset();
  endOfRecordingTimer_.start();
}

void AudioPlayer::checkEndOfRecording() {
  if (!endOfRecording_ || failed_ || !player_) return;
  if (player_->rate() <= 0) {  // paused: the rest waits for the listener
    lastProgress_.reset();
    return;
  }
  const double position = player_->currentTime();
  const auto now = deps_.now();
  // Any move is progress: a skip back into the recording plays its rest again.
  if (!lastProgress_ || std::abs(position - lastProgress_->first) > 0.05) {
    lastProgress_ = std::make_pair(position, now);
    return;
  }
  if (now - lastProgress_->second >= endOfRecordingGrace) fail(*endOfRecording_);
}

void AudioPlayer::bufferingChanged() {
  if (margin_.isBuffering()) {
    if (endOfRecording_) {  // waiting for data that will not come
      fail(*endOfRecording_);
      return;
    }
    deps_.nowPlaying->setPlaybackRate(0.0);
    deps_.nowPlaying->setPlaybackState(PlaybackState::Paused);
  } else {
    if (currentChannel_) {
      const double waited = std::chrono::duration<double>(margin_.waited()).count();
      qCInfo(lcAudioPlayer).noquote() << QStringLiteral("channel %1 buffered for %2 s: its stream fell behind playback")
                                             .arg(QString::fromStdString(currentChannel_->id))
                                             .arg(waited, 0, 'f', 1);
    }
    if (soundStarted_) {
      deps_.nowPlaying->setPlaybackRate(1.0);
      deps_.nowPlaying->setPlaybackState(PlaybackState::Playing);
    }
  }
  notifyStateChange();
  checkSoundStarted();  // audio that came during the wait sounds now
}

void AudioPlayer::checkSoundStarted() {
  if (soundStarted_ || !audioReached_ || failed_ || !player_ || player_->rate() <= 0 || margin_.isBuffering()) return;
  soundStarted_ = true;
  awaitingSound_ = false;
  deps_.nowPlaying->setPlaybackRate(1.0);
  deps_.nowPlaying->setPlaybackState(PlaybackState::Playing);
  notifyStateChange();
}

// Told to play, with sound recorded ahead, and standing still: the pipeline
// stopped behind its own back (its position no longer moves, or no longer
// reads true). Said once, and the recording is re-opened where the listener
// was while it still holds that place, else at its oldest second or at the
// margin behind its newest data, as a catch-up would.
void AudioPlayer::playbackStalled(double place) {
  if (!player_ || !streamBuffer_ || !currentChannel_ || failed_) return;
  player_->replaceCurrentItem(bufferItem());
  const auto ranges = player_->seekableTimeRanges();
  const bool held = !ranges.empty() && place >= ranges.back().start && place <= ranges.back().end;
  const bool cutAway = !ranges.empty() && place < ranges.back().start;
  qCWarning(lcAudioPlayer).noquote() << QStringLiteral("channel %1 stopped moving at %2 s while playing: re-opened %3")
                                            .arg(QString::fromStdString(currentChannel_->id))
                                            .arg(place, 0, 'f', 1)
                                            .arg(held      ? QStringLiteral("there")
                                                 : cutAway ? QStringLiteral("at the oldest second kept")
                                                           : QStringLiteral("at the margin"));
  if (held)
    seekAndTell(place);
  else if (cutAway)
    seekAndTell(ranges.back().start);
  else {
    seekNearEndPending_ = true;
    seekNearEndIfPending();
  }
  player_->play();
  margin_.watch(*player_);
}

void AudioPlayer::publishFailure() {
  deps_.nowPlaying->setPlaybackRate(0.0);
  deps_.nowPlaying->setPlaybackState(PlaybackState::Stopped);
}

void AudioPlayer::playRandomChannel() {
  std::vector<std::pair<Channel, Country>> all;
  for (const Country& country : deps_.catalogue())
    for (const Channel& channel : country.channels) all.emplace_back(channel, country);
  if (all.empty()) return;
  const auto& [channel, country] = all[deps_.randomIndex(all.size())];
  play(channel, country);
}

void AudioPlayer::startPlayer(platform::MediaPlayer::Item item, bool playing) {
  player_ = deps_.makePlayer();
  seekNearEndPending_ = false;
  timed_ = false;
  timeLook_.setInterval(kFirstTimeLook);
  QPointer<AudioPlayer> self(this);
  player_->onStatusChange = [self, made = player_.get()] {
    if (!self || self->player_.get() != made) return;
    self->seekNearEndIfPending();
    if (self->player_->status() == platform::MediaPlayer::Status::Failed)
      self->fail(QString::fromStdString(self->player_->errorText()));
  };
  // Its maker may listen for the first audio too.
  player_->onFirstAudio = [self, made = player_.get(),
                           maker = std::move(player_->onFirstAudio)](std::chrono::steady_clock::time_point at) {
    if (maker) maker(at);
    if (!self || self->player_.get() != made) return;
    self->audioReached_ = true;
    self->checkSoundStarted();
  };
  // The player's own jumps are jumps like the listener's.
  player_->onJump = [self, made = player_.get()] {
    if (!self || self->player_.get() != made) return;
    self->margin_.noteJump();
    self->deps_.nowPlaying->noteSeeked();
  };
  player_->setVolume(volume_);
  player_->replaceCurrentItem(std::move(item));
  if (playing) player_->play();
}

void AudioPlayer::play(const Channel& channel, const Country& country) {
  ++handOff_;
  stopBufferPoller();
  margin_.stop();
  if (player_) player_->pause();
  if (streamBuffer_) streamBuffer_->stop();
  failed_ = false;
  endOfRecording_.reset();
  endOfRecordingTimer_.stop();
  currentChannel_ = channel;
  currentCountry_ = country;
  // An address that does not parse starts nothing; the channel still counts as chosen.
  awaitingSound_ = channel.url().has_value();
  audioReached_ = false;
  soundStarted_ = false;
  offerPlaybackCommands();
  if (onChannelChange) onChannelChange(currentChannel_, currentCountry_);
  deps_.defaults->setString(PlayerDefaultsKeys::lastChannelId, QString::fromStdString(channel.id));
  deps_.defaults->setString(PlayerDefaultsKeys::lastCountryCode, QString::fromStdString(country.code));

  // Only the last start waits for the media framework; its players are made once it is ready.
  if (mediaReady_)
    startRoad(channel);
  else
    pendingStart_ = [this, channel] { startRoad(channel); };
  updateNowPlaying();
  if (failed_) publishFailure();  // failed while starting
  notifyStateChange();
}

void AudioPlayer::startRoad(const Channel& channel) {
  const auto url = channel.url();
  if (!channel.isHLS) {
    streamBuffer_ = deps_.makeBuffer();
    QPointer<AudioPlayer> self(this);
    streamBuffer_->onFailure = [self](const QString& reason, bool recordedSome) {
      if (self) self->streamFailed(reason, recordedSome);
    };
    if (url) {
      streamBuffer_->start(QUrl(QString::fromStdString(std::string(url->buffer()))));
      // The pipeline is built and reads the first buffered bytes within the
      // delay: at the hand-off only the start of sound is left to do.
      // Counted before the player is made: a sink that fails at once cancels the hand-off.
      const std::uint64_t handOff = ++handOff_;
      startPlayer(bufferItem(), false);
      // A start paused while it waited for the media framework is played by resume().
      if (!awaitingSound_) return;
      QTimer::singleShot(deps_.bufferHandOffDelay, this, [self, handOff] {
        // The listener may have moved on or paused within the delay.
        if (!self || self->handOff_ != handOff || !self->player_) return;
        self->player_->play();
        self->startBufferPoller();
        self->margin_.watch(*self->player_);
        self->checkSoundStarted();
        // The start's own state change saw no playing player yet: tell again now one plays.
        self->notifyStateChange();
      });
    }
  } else if (!StreamURLResolver::shouldResolveBBCStream(channel.id)) {
    if (url) startPlayer(platform::MediaPlayer::Item::stream(std::string(url->buffer())), awaitingSound_);
  } else if (url) {
    // The channel before must not sound again while the address is fetched (a play meanwhile
    // would play the player left to it): it goes now.
    player_.reset();
    startBBCStream(channel);
  }
}

// The buffer file, followed as it grows and across the buffer's cut-backs.
platform::MediaPlayer::Item AudioPlayer::bufferItem() const {
  return platform::MediaPlayer::Item::growingFile(streamBuffer_->filePath().string(), streamBuffer_->index(),
                                                  streamBuffer_->limits().maxBytes);
}

void AudioPlayer::pause() { silence(PlaybackState::Paused); }

// The desktop is told the state it shows once, not a pause on the way to a stop.
void AudioPlayer::silence(platform::NowPlayingCenter::PlaybackState shown) {
  if (failed_) return;  // nothing sounds; the failure stays on show
  awaitingSound_ = false;
  ++handOff_;
  stopBufferPoller();
  margin_.stop();
  if (player_) player_->pause();
  deps_.nowPlaying->setPlaybackRate(0.0);
  deps_.nowPlaying->setPlaybackState(shown);
  notifyStateChange();
}

void AudioPlayer::resume() {
  // A failed channel is started again, from its address in the catalogue as it is now.
  if (failed_ && currentChannel_ && currentCountry_) {
    const auto [channel, country] = currentAsListed();
    play(channel, country);
    return;
  }
  // On its way to play already, once its sound starts or the margin is recorded.
  if (awaitingSound_ || margin_.isBuffering()) {
    notifyStateChange();
    return;
  }
  // Not started yet: the start waiting for the media framework plays when it makes its player.
  if (!soundStarted_ && currentChannel_ && currentChannel_->url()) {
    awaitingSound_ = true;
    if (!mediaReady_) {
      notifyStateChange();
      return;
    }
  }
  const bool buffered = currentChannel_ && !currentChannel_->isHLS && streamBuffer_;
  if (buffered && !player_) startPlayer(bufferItem());
  if (player_) player_->play();
  // Pause stopped the poller; without it a buffered stream that is no longer
  // following its file would stall at the end of what it had loaded.
  if (buffered && player_) {
    startBufferPoller();
    margin_.watch(*player_);
  }
  if (soundStarted_) {
    deps_.nowPlaying->setPlaybackRate(1.0);
    deps_.nowPlaying->setPlaybackState(PlaybackState::Playing);
  } else {
    deps_.nowPlaying->setPlaybackRate(0.0);
    deps_.nowPlaying->setPlaybackState(PlaybackState::Paused);
  }
  notifyStateChange();
  checkSoundStarted();  // audio the paused player had already taken in
}

std::pair<Channel, Country> AudioPlayer::currentAsListed() const {
  return findChannel(deps_.catalogue(), currentCountry_->code, currentChannel_->id)
      .value_or(std::pair{*currentChannel_, *currentCountry_});
}

void AudioPlayer::moveToOutput(const std::string& sink) {
  if (failed_) {
    resume();
    return;
  }
  if (!player_) return;
  player_->setAudioOutput(sink);
  // The pipeline is built again where it was: a moment without a moving position, which is no standstill.
  margin_.noteJump();
}

bool AudioPlayer::skip(double seconds) {
  if (failed_ || !player_ || !player_->currentItem()) return false;
  const double now = player_->currentTime();
  const double asked = now + seconds;
  double target = asked;
  const auto ranges = player_->seekableTimeRanges();
  if (!ranges.empty()) {
    const auto& window = ranges.back();
    // A recording still being made is skipped into no further than the
    // margin behind its newest data: closer, it would wait for that margin at once.
    const double end = player_->currentItem()->followsGrowth ? window.end - PlaybackMargin::margin : window.end;
    if (seconds > 0 && target > end) {
      if (end <= now) return false;  // there already
      target = end;
    }
    if (target > window.end)
      target = window.end;
    else if (target < window.start)
      target = window.start;
  } else if (const auto duration = player_->duration()) {
    if (target > *duration)
      target = *duration;
    else if (target < 0)
      target = 0;
  } else {
    return false;  // live without a seekable window
  }
  // Held back by an edge and left with next to no way to go: there already.
  if (target != asked && std::abs(target - now) < kLeastSkip) return false;
  seekAndTell(target);
  return true;
}

bool AudioPlayer::seekTo(double seconds) {
  if (failed_ || !player_ || !player_->currentItem()) return false;
  const auto ranges = player_->seekableTimeRanges();
  bool reachable = false;
  if (!ranges.empty())
    reachable = seconds >= ranges.back().start && seconds <= ranges.back().end;
  else if (const auto duration = player_->duration())
    reachable = seconds >= 0 && seconds <= *duration;
  if (reachable) seekAndTell(seconds);
  return reachable;
}

// Every jump is exact and is told to the desktop (MPRIS Seeked).
void AudioPlayer::seekAndTell(double seconds) {
  player_->seek(seconds, true);
  margin_.noteJump();
  deps_.nowPlaying->noteSeeked();
}

void AudioPlayer::setVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (player_) player_->setVolume(volume_);
  deps_.nowPlaying->setVolume(volume_);
}

void AudioPlayer::updateNowPlaying() {
  if (!currentChannel_) return;
  platform::NowPlayingCenter::Info info;
  info.title = QString::fromStdString(currentChannel_->name);
  info.artist = currentCountry_ ? QString::fromStdString(currentCountry_->broadcaster) : QString();
  info.isLiveStream = true;
  // Waiting for its first sound, the channel shows Paused, as every wait does.
  info.playbackRate = isPlaying() ? 1.0 : 0.0;
  info.defaultPlaybackRate = 1.0;
  deps_.nowPlaying->setNowPlayingInfo(info);
  deps_.nowPlaying->setPlaybackState(isPlaying() ? PlaybackState::Playing : PlaybackState::Paused);
}

// ---- British road ----

void AudioPlayer::startBBCStream(const Channel& channel) {
  // The task runs to its end on its own; it holds the player only weakly.
  auto task = runBBCStream(channel, channel.streamURL);
  Q_UNUSED(task);
}

QCoro::Task<> AudioPlayer::runBBCStream(Channel channel, std::string masterURL) {
  QPointer<AudioPlayer> self(this);
  platform::HttpClient& http = *deps_.http;
  const auto cancel = lifetime_;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto fetching = fetchBBCDVRURL(http, masterURL, cancel);
  const std::optional<std::string> variant = co_await std::move(fetching);
  if (!self || cancel->isCancelled()) co_return;
  // A late answer for a channel the listener has left is dropped.
  if (!self->currentChannel_ || self->currentChannel_->id != channel.id) co_return;
  // Paused meanwhile (or while the start waited for the media framework): loaded paused, for resume().
  self->startPlayer(platform::MediaPlayer::Item::stream(variant.value_or(masterURL)), self->awaitingSound_);
  self->notifyStateChange();
}

QCoro::Task<std::optional<std::string>> AudioPlayer::fetchBBCDVRURL(platform::HttpClient& http, std::string masterURL,
                                                                    std::shared_ptr<platform::CancelToken> cancel) {
  platform::HttpRequest request = platform::HttpRequest::get(QUrl(QString::fromStdString(masterURL)));
  request.cancelToken = std::move(cancel);
  request.maxBodyBytes = kMaxMasterPlaylistBytes;
  auto sending = http.send(std::move(request));
  const platform::HttpResponse response = co_await std::move(sending);
  if (!response.isOk()) co_return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(response.body);
  if (utf8.hasError()) co_return std::nullopt;
  co_return StreamURLResolver::parseBBCDVRURL(text.toStdString());
}

// ---- buffer poller ----

void AudioPlayer::startBufferPoller() {
  stopBufferPoller();
  if (!currentChannel_ || currentChannel_->isHLS) return;
  pollerTimer_.start();
}

void AudioPlayer::stopBufferPoller() { pollerTimer_.stop(); }

void AudioPlayer::pollBuffer() {
  if (!player_ || !streamBuffer_) return;
  seekNearEndIfPending();
  if (player_->rate() <= 0) return;
  // While the item still follows the growing file it sees every new byte: re-opening
  // would only interrupt the sound. Only an item left on a replaced file needs it.
  if (player_->currentItem() && player_->followsGrowingFile()) return;
  const std::optional<double> duration = player_->currentItem() ? player_->duration() : std::optional<double>(0.0);
  if (!duration) return;
  if (*duration - player_->currentTime() >= kCatchUpMargin) return;
  player_->replaceCurrentItem(bufferItem());
  seekNearEndPending_ = true;
  seekNearEndIfPending();
  player_->play();
}

// The re-opened item learns its duration only once it is loaded.
void AudioPlayer::seekNearEndIfPending() {
  if (!seekNearEndPending_ || !player_) return;
  const auto duration = player_->duration();
  if (!duration) return;
  seekNearEndPending_ = false;
  // The margin behind the newest data, as buffering would build it. Exact, like
  // a skip (seekAndTell): an inexact seek near the end of a growing file is the
  // one a parser may turn into a byte range that stops at the file's size.
  seekAndTell(std::max(0.0, *duration - PlaybackMargin::margin));
}

// ---- remote commands ----

bool AudioPlayer::detectAndHandleDoublePlayTap() {
  const auto now = deps_.now();
  if (lastPlayPressAt_ && now - *lastPlayPressAt_ < doublePressWindow) {
    QPointer<AudioPlayer> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->onDoublePlayPress) self->onDoublePlayPress();
    });
    lastPlayPressAt_ = now;
    return true;
  }
  lastPlayPressAt_ = now;
  return false;
}

// Play and pause act on the current channel: before the first one is chosen a
// single press does nothing, so the desktop is not offered them (MPRIS CanPlay
// and CanPause are false). They still reach their handlers: a double press
// plays a random channel, and most of all when none has been chosen.
void AudioPlayer::offerPlaybackCommands() {
  for (Command command : {Command::Play, Command::Pause, Command::TogglePlayPause}) {
    deps_.remoteCommands->setWithheld(command, !currentChannel_.has_value());
  }
}

void AudioPlayer::setupRemoteCommands() {
  platform::RemoteCommandCenter& center = *deps_.remoteCommands;
  const Command commands[] = {Command::Play,         Command::Pause,     Command::TogglePlayPause, Command::SkipForward,
                              Command::SkipBackward, Command::NextTrack, Command::PreviousTrack,   Command::Stop};
  // Withheld before they are enabled: the desktop is never told, for a moment, that they act.
  offerPlaybackCommands();
  for (Command command : {Command::SkipForward, Command::SkipBackward, Command::NextTrack, Command::PreviousTrack})
    center.setWithheld(command, true);
  for (Command command : commands) center.setEnabled(command, true);
  center.setPreferredSkipInterval(skipInterval);

  QPointer<AudioPlayer> self(this);
  const auto withPlayer = [self](std::function<CommandStatus(AudioPlayer&)> body) {
    return [self, body = std::move(body)] { return self ? body(*self) : CommandStatus::CommandFailed; };
  };
  // Still handled while withheld, as the desktop may call anyway: a skip that cannot act fails and changes nothing.
  const auto skipBy = [withPlayer](double seconds) {
    return withPlayer([seconds](AudioPlayer& player) {
      return player.skip(seconds) ? CommandStatus::Success : CommandStatus::CommandFailed;
    });
  };
  center.setHandler(Command::Play, withPlayer([](AudioPlayer& player) {
                      if (player.detectAndHandleDoublePlayTap()) return CommandStatus::Success;
                      if (!player.currentChannel_) return CommandStatus::CommandFailed;
                      player.resume();
                      return CommandStatus::Success;
                    }));
  // Before a channel there is nothing to pause or resume (nor to show as paused).
  center.setHandler(Command::Pause, withPlayer([](AudioPlayer& player) {
                      if (!player.currentChannel_) return CommandStatus::CommandFailed;
                      player.pause();
                      return CommandStatus::Success;
                    }));
  center.setHandler(Command::TogglePlayPause, withPlayer([](AudioPlayer& player) {
                      if (player.detectAndHandleDoublePlayTap()) return CommandStatus::Success;
                      if (!player.currentChannel_) return CommandStatus::CommandFailed;
                      if (player.isPlaying())
                        player.pause();
                      else
                        player.resume();
                      return CommandStatus::Success;
                    }));
  center.setHandler(Command::SkipForward, skipBy(skipInterval));
  center.setHandler(Command::SkipBackward, skipBy(-skipInterval));
  center.setHandler(Command::NextTrack, skipBy(skipInterval));
  center.setHandler(Command::PreviousTrack, skipBy(-skipInterval));
  // Stop is a pause the desktop shows as stopped: a live stream has no start to return to.
  center.setHandler(Command::Stop, withPlayer([](AudioPlayer& player) {
                      player.silence(PlaybackState::Stopped);
                      return CommandStatus::Success;
                    }));
  center.setSkipByHandler([self](double seconds) {
    return self && self->skip(seconds) ? CommandStatus::Success : CommandStatus::CommandFailed;
  });
  center.setChangePlaybackPositionHandler([self](double seconds) {
    return self && self->seekTo(seconds) ? CommandStatus::Success : CommandStatus::CommandFailed;
  });
  center.setVolumeHandler([self](double volume) {
    if (self) self->setVolume(static_cast<float>(volume));
  });
}

}  // namespace driftdial
