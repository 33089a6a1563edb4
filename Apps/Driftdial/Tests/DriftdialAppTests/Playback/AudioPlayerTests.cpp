#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPromise>
#include <QTemporaryDir>

#include "TestChannels.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Services/CapturedOutput.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/NowPlaying/MprisService.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/NowPlaying/Testing/MprisSignalRecorder.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace audio_player_tests {

using namespace std::chrono_literals;
using driftdial::AudioPlayer;
using driftdial::Channel;
using driftdial::Country;
using platform::FakeMediaPlayer;
using platform::MediaPlayer;
using platform::testing::waitUntil;
using Command = platform::RemoteCommandCenter::Command;
using CommandStatus = platform::RemoteCommandCenter::CommandStatus;

namespace {

// A desktop's own session bus connection, calling the MPRIS service `service`.
class DesktopBus {
 public:
  DesktopBus(QString service, const QString& connectionName)
      : service_(std::move(service)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}
  ~DesktopBus() { QDBusConnection::disconnectFromBus(bus_.name()); }
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  const QDBusConnection& connection() const { return bus_; }

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service_, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = bus_.asyncCall(message, 5000);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    return pending.reply();
  }

 private:
  QString service_;
  QDBusConnection bus_;
};

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The player's desktop controls on the session bus, under a name of this process's
// own, and a desktop calling them.
struct DesktopSession {
  DesktopSession(platform::NowPlayingCenter& nowPlaying, platform::RemoteCommandCenter& commands, const QString& tag)
      : name(QStringLiteral("org.mpris.MediaPlayer2.driftdial%1.p%2").arg(tag).arg(QCoreApplication::applicationPid())),
        service(nowPlaying, commands),
        registered(service.registerOnBus(name)),
        desktop(name, tag) {}

  QString name;
  platform::MprisService service;
  bool registered;
  DesktopBus desktop;
};

Channel channel(std::string id, std::string url, bool hls) {
  return Channel{std::move(id), "Name of " + url, std::move(url), "national", hls, std::nullopt};
}

using driftdial::testing::kSweden;
const Country kBritain{"GB", "🇬🇧", "BBC", {}};

// An AudioPlayer over fake players, in-memory settings and local MPRIS centres.
class AudioPlayerFixture : public ::testing::Test {
 public:
  AudioPlayerFixture() : defaults_(QString()) {}

  std::unique_ptr<AudioPlayer> makePlayer(std::vector<Country> catalogue = {}) {
    AudioPlayer::Dependencies deps;
    deps.makePlayer = [this] {
      auto fake = std::make_unique<FakeMediaPlayer>();
      players.push_back(fake.get());
      return fake;
    };
    deps.makeBuffer = [this] {
      // The loopback live stream brings a byte now and then: far too little to
      // play, which only the buffer's own tests judge.
      driftdial::StreamBuffer::Limits limits;
      limits.trickleWindow = std::chrono::hours(1);
      return std::make_unique<driftdial::StreamBuffer>(limits, dir_.path().toStdString());
    };
    deps.catalogue = [catalogue] { return catalogue; };
    deps.defaults = &defaults_;
    deps.http = &http_;
    deps.nowPlaying = &nowPlaying;
    deps.remoteCommands = &commands;
    deps.now = [this] { return now; };
    deps.randomIndex = [this](std::size_t count) {
      randomCounts.push_back(count);
      return nextRandom;
    };
    deps.bufferHandOffDelay = 1ms;
    deps.bufferPollInterval = 20ms;
    deps.endOfRecordingCheck = 20ms;
    deps.marginCheck = 5ms;
    deps.mediaReady = mediaReady;
    return std::make_unique<AudioPlayer>(std::move(deps));
  }

  FakeMediaPlayer* fake(const AudioPlayer& player) { return static_cast<FakeMediaPlayer*>(player.player()); }

  // A buffered channel's address on a live loopback stream (a byte now and then).
  std::string live(const char* path) const { return trickle_.url(path); }

  platform::testing::ApplicationGuard app_;
  platform::testing::LoopbackHttpServer trickle_{[](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
    while (connection.write("x") && connection.sleepUntil(std::chrono::steady_clock::now() + 100ms)) {
    }
  }};
  QTemporaryDir dir_;
  platform::UserDefaults defaults_;
  platform::HttpClient http_;

 public:
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  std::vector<FakeMediaPlayer*> players;  // every player made, owned by the AudioPlayer
  std::chrono::steady_clock::time_point now{};
  std::size_t nextRandom = 0;
  std::vector<std::size_t> randomCounts;
  std::function<QFuture<void>()> mediaReady;  // none: ready
};

TEST_F(AudioPlayerFixture, hlsChannelPlaysDirectlyAndIsPublished) {
  auto player = makePlayer();
  std::vector<std::string> changes;
  player->onChannelChange = [&](const auto& c, const auto&) { changes.push_back(c ? c->id : "none"); };
  int stateChanges = 0;
  player->onStateChange = [&] { ++stateChanges; };

  player->play(channel("se_p1", "http://127.0.0.1:1/p1.m3u8", true), kSweden);
  ASSERT_NE(player->player(), nullptr);
  EXPECT_EQ(fake(*player)->items,
            (std::vector<MediaPlayer::Item>{MediaPlayer::Item::stream("http://127.0.0.1:1/p1.m3u8")}));
  EXPECT_EQ(fake(*player)->rate(), 1.0);
  EXPECT_EQ(changes, std::vector<std::string>{"se_p1"});
  EXPECT_EQ(stateChanges, 2);  // its sound started (at once here), and the start
  EXPECT_EQ(defaults_.string(QStringLiteral("lastChannelId")), QStringLiteral("se_p1"));
  EXPECT_EQ(defaults_.string(QStringLiteral("lastCountryCode")), QStringLiteral("SE"));
  ASSERT_TRUE(nowPlaying.nowPlayingInfo());
  EXPECT_EQ(*nowPlaying.nowPlayingInfo(),
            (platform::NowPlayingCenter::Info{QStringLiteral("Name of http://127.0.0.1:1/p1.m3u8"),
                                              QStringLiteral("Sveriges Radio"), true, 1.0, 1.0}));
  EXPECT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Playing);

  player->pause();
  EXPECT_EQ(fake(*player)->rate(), 0.0);
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 0.0);
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("Name of http://127.0.0.1:1/p1.m3u8"));
  EXPECT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Paused);
  player->resume();
  EXPECT_EQ(fake(*player)->rate(), 1.0);
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 1.0);
  EXPECT_EQ(stateChanges, 4);
}

// What a listener, the desktop and the console see of a channel that cannot play.
TEST_F(AudioPlayerFixture, aChannelThatCannotPlayShowsAsFailedUntilPlayStartsItAfresh) {
  using State = platform::NowPlayingCenter::PlaybackState;
  struct Case {
    const char* name;
    bool buffered;  // the buffered road on a closed port; else HLS whose player reports an error
  };
  for (const Case c : {Case{"buffered stream, no connection", true}, Case{"HLS, media player error", false}}) {
    SCOPED_TRACE(c.name);
    players.clear();
    auto player = makePlayer();
    int stateChanges = 0;
    player->onStateChange = [&] { ++stateChanges; };
    driftdial::testing::CapturedOutput output;
    const Channel dead =
        channel("se_dead", c.buffered ? "http://127.0.0.1:1/dead.mp3" : "http://127.0.0.1:1/dead.m3u8", !c.buffered);
    player->play(dead, kSweden);
    if (!c.buffered) {
      ASSERT_TRUE(player->isPlaying());
      fake(*player)->setStatus(MediaPlayer::Status::Failed);
    }
    ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }, 30s));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(fake(*player)->rate(), 0.0);  // silent, not "playing" silence
    EXPECT_EQ(nowPlaying.playbackState(), State::Stopped);
    EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 0.0);
    EXPECT_GE(stateChanges, 2);
    EXPECT_FALSE(player->isBufferPollerRunning());
    player->pause();  // a failure stays on show
    EXPECT_TRUE(player->hasFailed());
    QCoreApplication::processEvents();  // the line waits for a reason queued behind the failure
    const std::string console = output.finish();
    std::size_t lines = 0;
    for (std::size_t at = console.find("cannot be played"); at != std::string::npos;
         at = console.find("cannot be played", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << console;
    EXPECT_NE(console.find("se_dead"), std::string::npos) << console;

    // The desktop's play (as the panel's) starts the channel again from its address.
    const std::size_t made = players.size();
    EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
    EXPECT_FALSE(player->hasFailed());
    EXPECT_EQ(players.size(), made + 1);
    EXPECT_EQ(player->currentChannel()->id, "se_dead");
    // Until its first sound a start waits, shown as paused (the HLS player here sounds at once).
    EXPECT_EQ(nowPlaying.playbackState(), c.buffered ? State::Paused : State::Playing);
    EXPECT_EQ(player->isBuffering(), c.buffered);
    if (c.buffered) {
      ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }, 30s));  // and fails again
    }
  }
}

// A stream that ended after it delivered: the recording plays to its end first.
TEST_F(AudioPlayerFixture, aStreamThatEndsFailsOnlyOncePlaybackHasUsedUpTheRecording) {
  platform::testing::LoopbackHttpServer shortStream([](platform::testing::LoopbackHttpServer::Connection& connection) {
    connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(4096, 'a'));
  });
  auto player = makePlayer();
  player->play(channel("se_short", shortStream.url("/short.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->recordingHasEnded() && player->isPlaying(); }, 30s));
  FakeMediaPlayer& media = *fake(*player);
  const auto letChecksRun = [] { waitUntil([] { return false; }, 200ms); };

  // Playing on through what was recorded, however long that takes.
  media.time = 5;
  now += 10s;
  letChecksRun();
  EXPECT_FALSE(player->hasFailed());
  media.time = 6;
  now += 10s;
  letChecksRun();
  EXPECT_FALSE(player->hasFailed());
  // Paused at the end: still nothing to judge.
  player->pause();
  now += 10s;
  letChecksRun();
  EXPECT_FALSE(player->hasFailed());

  // Playing, at the end, and no longer moving: the channel has stopped.
  player->resume();
  ASSERT_TRUE(waitUntil(
      [&] {
        now += 1s;
        return player->hasFailed();
      },
      30s));
  EXPECT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Stopped);
  EXPECT_FALSE(std::filesystem::exists(player->streamBuffer()->filePath()));
}

// The station ended its stream and the listener skips back into what was
// recorded: the jump is progress, not a stall, so the rest plays to its end,
// and only then does the channel fail, with the stream's reason.
TEST_F(AudioPlayerFixture, aSkipBackAfterTheStreamEndedPlaysTheRecordedRestToItsEnd) {
  platform::testing::LoopbackHttpServer shortStream([](platform::testing::LoopbackHttpServer::Connection& connection) {
    connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(4096, 'a'));
  });
  auto player = makePlayer();
  driftdial::testing::CapturedOutput output;
  player->play(channel("se_short", shortStream.url("/short.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->recordingHasEnded() && player->isPlaying(); }, 30s));
  FakeMediaPlayer& media = *fake(*player);
  const auto playFor = [&](double from, double to) {
    for (media.time = from; media.time < to; media.time += 0.5) {
      now += 500ms;
      waitUntil([] { return false; }, 60ms);  // room for checks
      if (player->hasFailed()) return false;
    }
    return true;
  };
  media.itemDuration = 25.0;
  media.seekable = {{0.0, 25.0}};
  ASSERT_TRUE(playFor(20.0, 24.0));

  player->skip(-AudioPlayer::skipInterval);
  ASSERT_EQ(media.time, 9.0);
  EXPECT_TRUE(playFor(9.0, 24.8)) << "failed at " << media.time << " s";
  EXPECT_TRUE(player->isPlaying());

  media.time = 24.95;  // the end of the recording
  ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }, 10s));
  EXPECT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Stopped);
  QCoreApplication::processEvents();  // the line waits for a reason queued behind the failure
  const std::string console = output.finish();
  EXPECT_NE(console.find("cannot be played: the server ended the stream"), std::string::npos) << console;
}

// Playback that reaches the newest recorded data waits, shown as buffering
// (to the desktop as Paused), until the margin is recorded again, then plays
// on from where it stopped. Play and toggle keep it waiting; pause ends the
// wait, and the listener's pause is theirs to end.
TEST_F(AudioPlayerFixture, playbackAtTheNewestDataBuffersUntilTheMarginIsRecordedAgain) {
  using State = platform::NowPlayingCenter::PlaybackState;
  using driftdial::PlaybackMargin;
  auto player = makePlayer();
  int stateChanges = 0;
  player->onStateChange = [&] { ++stateChanges; };
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  FakeMediaPlayer& media = *fake(*player);
  ASSERT_TRUE(waitUntil([&] { return media.rate() == 1.0; }, 5s));
  const auto letChecksRun = [] { waitUntil([] { return false; }, 100ms); };
  const auto recordedAhead = [&](double seconds) { media.itemDuration = media.time + seconds; };
  media.time = 20.0;

  recordedAhead(PlaybackMargin::lowWater + 0.05);
  letChecksRun();
  EXPECT_FALSE(player->isBuffering());
  EXPECT_EQ(media.rate(), 1.0);

  recordedAhead(PlaybackMargin::lowWater - 0.05);
  const int before = stateChanges;
  ASSERT_TRUE(waitUntil([&] { return player->isBuffering(); }, 5s));
  EXPECT_EQ(media.rate(), 0.0);  // held, not sounding silence
  EXPECT_FALSE(player->isPlaying());
  EXPECT_GT(stateChanges, before);
  EXPECT_EQ(nowPlaying.playbackState(), State::Paused);
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 0.0);
  for (const Command command : {Command::Play, Command::TogglePlayPause}) {
    now += 1s;  // not a double press
    EXPECT_EQ(commands.send(command), CommandStatus::Success);
    EXPECT_TRUE(player->isBuffering());
    EXPECT_EQ(media.rate(), 0.0);
    EXPECT_EQ(nowPlaying.playbackState(), State::Paused);
  }

  recordedAhead(PlaybackMargin::margin - 0.05);
  letChecksRun();
  EXPECT_TRUE(player->isBuffering());
  recordedAhead(PlaybackMargin::margin);
  ASSERT_TRUE(waitUntil([&] { return !player->isBuffering(); }, 5s));
  EXPECT_EQ(media.rate(), 1.0);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(media.time, 20.0);  // from where it stopped
  EXPECT_TRUE(media.seeks.empty());
  EXPECT_EQ(nowPlaying.playbackState(), State::Playing);
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->playbackRate, 1.0);

  recordedAhead(0.0);
  ASSERT_TRUE(waitUntil([&] { return player->isBuffering(); }, 5s));
  player->pause();
  EXPECT_FALSE(player->isBuffering());
  EXPECT_EQ(nowPlaying.playbackState(), State::Paused);
  recordedAhead(10.0);
  letChecksRun();
  EXPECT_EQ(media.rate(), 0.0);
  player->resume();
  EXPECT_EQ(media.rate(), 1.0);
  EXPECT_EQ(nowPlaying.playbackState(), State::Playing);
}

// A stream that stopped delivering after it started: what was recorded plays
// to its end, and the channel fails (one console line, stopped to the desktop)
// as soon as playback waits for data that will not come, whichever came first.
TEST_F(AudioPlayerFixture, aStreamThatEndedFailsOncePlaybackWaitsForMoreData) {
  for (const bool endsFirst : {true, false}) {
    SCOPED_TRACE(endsFirst ? "the stream ends, then playback reaches its end" : "playback waits, then the stream ends");
    std::atomic<bool> end{false};
    platform::testing::LoopbackHttpServer server([&](platform::testing::LoopbackHttpServer::Connection& connection) {
      if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(4096, 'a'))) return;
      while (!end && connection.sleepUntil(std::chrono::steady_clock::now() + 10ms)) {
      }
    });
    auto player = makePlayer();
    driftdial::testing::CapturedOutput output;
    player->play(channel("se_short", server.url("/short.mp3"), false), kSweden);
    FakeMediaPlayer& media = *fake(*player);
    ASSERT_TRUE(waitUntil([&] { return media.rate() == 1.0; }, 5s));
    media.itemDuration = 5.0;
    media.time = 2.0;
    if (endsFirst) {
      end = true;
      ASSERT_TRUE(waitUntil([&] { return player->recordingHasEnded(); }, 10s));
      waitUntil([] { return false; }, 100ms);  // room for checks
      EXPECT_FALSE(player->hasFailed()) << "the rest of the recording is still to play";
    }
    media.time = 4.95;  // at the newest data
    if (!endsFirst) {
      ASSERT_TRUE(waitUntil([&] { return player->isBuffering(); }, 5s));
      end = true;
    }
    ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }, 10s));
    EXPECT_FALSE(player->isBuffering());
    EXPECT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Stopped);
    QCoreApplication::processEvents();  // the line waits for a reason queued behind the failure
    const std::string console = output.finish();
    EXPECT_NE(console.find("cannot be played: the server ended the stream"), std::string::npos) << console;
  }
}

TEST_F(AudioPlayerFixture, bufferedChannelIsLoadedAtOnceAndPlaysFromTheHandOff) {
  auto player = makePlayer();
  player->play(channel("se_stream", live("/stream.mp3"), false), kSweden);
  ASSERT_NE(player->streamBuffer(), nullptr);
  ASSERT_NE(player->player(), nullptr);
  EXPECT_EQ(fake(*player)->items,
            (std::vector<MediaPlayer::Item>{MediaPlayer::Item::growingFile(
                player->streamBuffer()->filePath().string(), player->streamBuffer()->index(), 57'600'000)}));
  EXPECT_EQ(fake(*player)->playCalls, 0);  // silent until the hand-off
  EXPECT_FALSE(player->isBufferPollerRunning());
  ASSERT_TRUE(waitUntil([&] { return fake(*player)->rate() == 1.0; }, 5s));
  EXPECT_EQ(fake(*player)->playCalls, 1);
  EXPECT_TRUE(player->isBufferPollerRunning());
}

TEST_F(AudioPlayerFixture, onlyTheLastOfTwoQuickBufferedStartsIsPlayed) {
  auto player = makePlayer();
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  const auto firstFile = player->streamBuffer()->filePath();
  player->play(channel("se_b", live("/b.mp3"), false), kSweden);
  const auto secondFile = player->streamBuffer()->filePath();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(player->player(), players[1]);
  EXPECT_EQ(players[1]->items, (std::vector<MediaPlayer::Item>{MediaPlayer::Item::growingFile(
                                   secondFile.string(), player->streamBuffer()->index(), 57'600'000)}));
  // The first hand-off was due no later than the second (same delay, scheduled first):
  // once the second has played, the first has had its turn.
  ASSERT_TRUE(waitUntil([&] { return players[1]->rate() == 1.0; }, 5s));
  EXPECT_EQ(players[1]->playCalls, 1);
  EXPECT_FALSE(std::filesystem::exists(firstFile));
}

// Channels started before the media framework is ready (GStreamer building its
// registry) wait for it, announced as buffering, and no player is made
// meanwhile; once it is ready the last start alone makes its player (a
// British one once its address is fetched), which plays, or, when the
// listener paused meanwhile, waits loaded for a play.
TEST_F(AudioPlayerFixture, startsBeforeTheMediaFrameworkIsReadyWaitAnnouncedAndOnlyTheLastIsMade) {
  using State = platform::NowPlayingCenter::PlaybackState;
  enum class Road { buffered, hls, british };
  struct Case {
    const char* what;
    Road road;
    bool paused;       // meanwhile
    bool playedAgain;  // meanwhile, after the pause
  };
  const Case cases[] = {
      {"buffered, played on", Road::buffered, false, false},
      {"HLS, played on", Road::hls, false, false},
      {"buffered, paused meanwhile", Road::buffered, true, false},
      {"HLS, paused meanwhile", Road::hls, true, false},
      {"British, paused meanwhile", Road::british, true, false},
      {"buffered, paused and played again meanwhile", Road::buffered, true, true},
  };
  platform::testing::FakeHttpServer server;
  server.setReply("/master.m3u8", 200, "http://as-hls-ww-live.akamaized.net/radio2/radio2-audio.norewind.m3u8\n",
                  "application/vnd.apple.mpegurl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    players.clear();
    QPromise<void> ready;
    ready.start();
    mediaReady = [&ready] { return ready.future(); };
    auto player = makePlayer();
    player->play(channel("se_first", live("/first.mp3"), false), kSweden);
    Channel last = channel("se_last", live("/last.mp3"), false);
    if (c.road == Road::hls) last = channel("se_last", "http://127.0.0.1:1/last.m3u8", true);
    if (c.road == Road::british)
      last = channel("gb_last", server.url(QStringLiteral("/master.m3u8")).toString().toStdString(), true);
    player->play(last, c.road == Road::british ? kBritain : kSweden);
    EXPECT_TRUE(players.empty()) << "a player made before the framework was ready";
    EXPECT_TRUE(player->isBuffering());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(nowPlaying.playbackState(), State::Paused);
    if (c.paused) player->pause();
    if (c.playedAgain) player->resume();
    const bool plays = !c.paused || c.playedAgain;
    EXPECT_EQ(player->isBuffering(), plays);

    ready.finish();
    ASSERT_TRUE(waitUntil([&] { return !players.empty(); }, 5s));
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(player->currentChannel()->id, last.id);
    EXPECT_EQ(players[0]->items.front().followsGrowth, c.road == Road::buffered) << "the last channel's road";
    if (!plays) {
      // A later start's hand-off shows this one's time has passed.
      mediaReady = nullptr;
      auto other = makePlayer();
      other->play(channel("se_other", live("/other.mp3"), false), kSweden);
      ASSERT_TRUE(waitUntil([&] { return other->isBufferPollerRunning(); }, 5s));
      EXPECT_EQ(players[0]->rate(), 0.0) << "played though paused";
      EXPECT_FALSE(player->isBuffering());
      player->resume();
    }
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, 5s));
    EXPECT_EQ(nowPlaying.playbackState(), State::Playing);
  }
}

TEST_F(AudioPlayerFixture, pauseWithinTheHandOffDelayKeepsTheChannelSilent) {
  auto player = makePlayer();
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  player->pause();
  // A later start's hand-off shows the first one's time has passed.
  auto other = makePlayer();
  other->play(channel("se_b", live("/b.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return other->isBufferPollerRunning(); }, 5s));
  EXPECT_EQ(players[0]->playCalls, 0);
  EXPECT_EQ(players[0]->rate(), 0.0);
  EXPECT_FALSE(player->isBufferPollerRunning());
}

TEST_F(AudioPlayerFixture, hlsAfterABufferedChannelStopsTheBufferAndThePoller) {
  auto player = makePlayer();
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->isBufferPollerRunning(); }, 5s));
  const auto file = player->streamBuffer()->filePath();
  ASSERT_TRUE(std::filesystem::exists(file));
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_NE(player->streamBuffer(), nullptr);  // kept, stopped
  EXPECT_FALSE(player->isBufferPollerRunning());
}

TEST_F(AudioPlayerFixture, resumeRestartsThePollerOfABufferedStream) {
  auto player = makePlayer();
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->isBufferPollerRunning(); }, 5s));
  player->pause();
  EXPECT_FALSE(player->isBufferPollerRunning());
  player->resume();
  EXPECT_TRUE(player->isBufferPollerRunning());

  // The poller now brings a stalled item back: left on a replaced file, near its end.
  FakeMediaPlayer& media = *fake(*player);
  media.following = false;
  media.itemDuration = 100.0;
  media.time = 97.0;
  ASSERT_TRUE(waitUntil([&] { return media.items.size() == 2; }, 5s));
  // The margin behind the newest data; exact, like a skip.
  EXPECT_EQ(media.seeks.back(), (FakeMediaPlayer::Seek{100.0 - driftdial::PlaybackMargin::margin, true}));
  EXPECT_EQ(media.rate(), 1.0);
}

TEST_F(AudioPlayerFixture, pollerLeavesAnItemThatStillFollowsTheFile) {
  auto player = makePlayer();
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->isBufferPollerRunning(); }, 5s));
  FakeMediaPlayer& media = *fake(*player);
  media.itemDuration = 10.0;
  media.time = 7.0;  // near enough to the newest data for a re-open, were the item left on an old file
  const int checksBefore = media.followChecks;
  ASSERT_TRUE(waitUntil([&] { return media.followChecks >= checksBefore + 3; }, 5s));  // several poller rounds
  EXPECT_EQ(media.items.size(), 1u);
  EXPECT_TRUE(media.seeks.empty());
}

struct SkipCase {
  const char* name;
  double time;
  std::vector<MediaPlayer::TimeRange> seekable;
  std::optional<double> duration;
  double by;
  std::optional<double> expected;  // nullopt: no seek
};

// A skip the edge leaves less than a second to go is no skip, and says so;
// a small step asked for inside the window is taken.
TEST_F(AudioPlayerFixture, skipClampsToTheLastSeekableRangeOrTheDuration) {
  const SkipCase cases[] = {
      {"inside the window", 60, {{0, 30}, {40, 100}}, std::nullopt, -15, 45},
      {"before the window", 50, {{0, 30}, {40, 100}}, std::nullopt, -15, 40},
      {"past the newest data", 95, {{40, 100}}, 200.0, 15, 100},
      {"duration only, forward", 190, {}, 200.0, 15, 200},
      {"duration only, back", 10, {}, 200.0, -15, 0},
      {"live without window", 10, {}, std::nullopt, 15, std::nullopt},
      {"at the oldest second kept", 40, {{40, 100}}, std::nullopt, -15, std::nullopt},
      {"within a second of it", 40.6, {{40, 100}}, std::nullopt, -15, std::nullopt},
      {"within a second of the end, forward", 199.5, {}, 200.0, 15, std::nullopt},
      {"a small step asked for inside the window", 60, {{40, 100}}, std::nullopt, -0.5, 59.5},
  };
  for (const SkipCase& c : cases) {
    auto player = makePlayer();
    player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
    auto& media = *fake(*player);
    media.time = c.time;
    media.seekable = c.seekable;
    media.itemDuration = c.duration;
    EXPECT_EQ(player->skip(c.by), c.expected.has_value()) << c.name;
    if (c.expected) {
      ASSERT_EQ(media.seeks.size(), 1u) << c.name;
      EXPECT_EQ(media.seeks[0], (FakeMediaPlayer::Seek{*c.expected, true})) << c.name;
    } else {
      EXPECT_TRUE(media.seeks.empty()) << c.name;
    }
  }
}

// Moves the fixture's clock on in tenths of a second while a buffered
// channel's margin looks at each step; the position moves only if `moving`.
void passTime(AudioPlayerFixture& fixture, FakeMediaPlayer& media, double seconds, bool moving) {
  for (double done = 0; done < seconds - 1e-9; done += 0.1) {
    fixture.now += 100ms;
    if (moving) media.time += 0.1;
    media.itemDuration = media.time + driftdial::PlaybackMargin::lowWater + 0.01;  // looks every 10 ms
    const int looked = media.durationReads;
    ASSERT_TRUE(waitUntil([&] { return media.durationReads >= looked + 2; }, 5s));
  }
}

// Playback that stood still is re-opened where the listener was while the
// recording holds that place (a time-shifted listener is not taken to the
// live edge), at its oldest second once that place was cut away; the console
// says so once.
TEST_F(AudioPlayerFixture, aStalledRecordingIsReopenedWhereTheListenerWas) {
  struct Case {
    const char* name;
    double place;
    double keptFrom;
    double expected;
    const char* said;
  };
  for (const Case& c : {Case{"time-shifted, still recorded", 40.0, 10.0, 40.0, "re-opened there"},
                        Case{"cut away meanwhile", 40.0, 45.0, 45.0, "re-opened at the oldest second kept"}}) {
    SCOPED_TRACE(c.name);
    players.clear();
    auto player = makePlayer();
    player->play(channel("se_a", live("/a.mp3"), false), kSweden);
    FakeMediaPlayer& media = *fake(*player);
    ASSERT_TRUE(waitUntil([&] { return media.rate() == 1.0; }, 5s));
    media.time = c.place - 1.0;
    passTime(*this, media, 1.0, true);  // playing
    media.seekable = {{c.keptFrom, 70.0}};
    passTime(*this, media, 2.9, false);
    EXPECT_EQ(media.items.size(), 1u) << "not yet a standstill";
    const int plays = media.playCalls;
    std::string console;
    {
      driftdial::testing::CapturedOutput output;
      passTime(*this, media, 0.3, false);
      console = output.finish();
    }
    ASSERT_EQ(media.items.size(), 2u);
    ASSERT_FALSE(media.seeks.empty());
    EXPECT_NEAR(media.seeks.back().seconds, c.expected, 1e-9);
    EXPECT_TRUE(media.seeks.back().exact);
    EXPECT_GT(media.playCalls, plays) << "the re-opened recording plays";
    EXPECT_NE(console.find("stopped moving at 40.0 s while playing: " + std::string(c.said)), std::string::npos)
        << console;
  }
}

// A jump the media player makes by itself (to the oldest kept second after
// a cut-back, to where it was on another output) is told like a skip: to the
// desktop, and to the margin, which waits for playback to get moving from
// there instead of calling the jump a standstill.
TEST_F(AudioPlayerFixture, theMediaPlayersOwnJumpIsToldLikeASkip) {
  auto player = makePlayer();
  std::vector<double> seeked;
  QObject::connect(&nowPlaying, &platform::NowPlayingCenter::seeked, [&](double at) { seeked.push_back(at); });
  player->play(channel("se_a", live("/a.mp3"), false), kSweden);
  FakeMediaPlayer& media = *fake(*player);
  ASSERT_TRUE(waitUntil([&] { return media.rate() == 1.0; }, 5s));
  media.time = 20.0;
  passTime(*this, media, 1.0, true);
  media.time = 35.0;
  ASSERT_TRUE(media.onJump);
  media.onJump();
  EXPECT_EQ(seeked, std::vector<double>{35.0});
  passTime(*this, media, 5.0, false);  // a slow landing on a busy machine
  EXPECT_EQ(media.items.size(), 1u) << "taken for a standstill";
  passTime(*this, media, 1.0, true);
  EXPECT_EQ(media.items.size(), 1u);
}

// A skip forward in a recording still being made stops the margin short of
// its newest data, so it does not wait for that margin at once; where
// playback is that close already, or within a second of it (the newest time
// moves by an Ogg page at a time), it stays. Back, and on a live window, as ever.
TEST_F(AudioPlayerFixture, aSkipForwardInARecordingStopsTheMarginShortOfItsNewestData) {
  struct Case {
    double time;
    double by;
    std::optional<double> expected;
  };
  const Case cases[] = {{50, 15, 65}, {90, 15, 97}, {96.4, 15, std::nullopt}, {97.5, 15, std::nullopt}, {98, -15, 83}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + " by " + std::to_string(c.by));
    players.clear();
    auto player = makePlayer();
    player->play(channel("se_a", live("/a.mp3"), false), kSweden);
    FakeMediaPlayer& media = *fake(*player);
    media.time = c.time;
    media.itemDuration = 100.0;
    media.seekable = {{0.0, 100.0}};
    player->skip(c.by);
    if (c.expected) {
      ASSERT_EQ(media.seeks.size(), 1u);
      EXPECT_EQ(media.seeks[0], (FakeMediaPlayer::Seek{*c.expected, true}));
    } else {
      EXPECT_TRUE(media.seeks.empty());
    }
  }
}

TEST_F(AudioPlayerFixture, remoteSkipsMoveByFifteenSeconds) {
  auto player = makePlayer();
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  auto& media = *fake(*player);
  media.seekable = {{0, 1000}};
  media.time = 500;
  EXPECT_EQ(commands.send(Command::SkipForward), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::NextTrack), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::SkipBackward), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::Success);
  std::vector<double> targets;
  for (const auto& seek : media.seeks) targets.push_back(seek.seconds);
  EXPECT_EQ(targets, (std::vector<double>{515, 530, 515, 500}));
  EXPECT_EQ(commands.preferredSkipInterval(), 15.0);
}

TEST_F(AudioPlayerFixture, secondPlayPressWithinHalfASecondPlaysARandomChannel) {
  auto player = makePlayer();
  int randomPlays = 0;
  player->onDoublePlayPress = [&] { ++randomPlays; };
  EXPECT_EQ(commands.send(Command::Play), CommandStatus::CommandFailed);  // nothing chosen yet
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  auto& media = *fake(*player);

  now += 10s;
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);  // pauses
  EXPECT_EQ(media.rate(), 0.0);
  now += 499ms;
  EXPECT_EQ(commands.send(Command::Play), CommandStatus::Success);  // completes a double press
  EXPECT_EQ(media.rate(), 0.0);
  EXPECT_EQ(randomPlays, 0);  // queued, not called inside the command
  ASSERT_TRUE(waitUntil([&] { return randomPlays == 1; }, 2s));

  now += 500ms;  // exactly half a second: an ordinary press
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
  EXPECT_EQ(media.rate(), 1.0);
  now += 10s;
  EXPECT_EQ(commands.send(Command::Pause), CommandStatus::Success);
  EXPECT_EQ(media.rate(), 0.0);
  QCoreApplication::sendPostedEvents();  // a random play would have been queued by now
  EXPECT_EQ(randomPlays, 1);
}

TEST_F(AudioPlayerFixture, randomChannelIsDrawnFromTheWholeCatalogueInOrder) {
  Country sweden = kSweden;
  sweden.channels = {channel("se_p1", "http://127.0.0.1:9/1.m3u8", true),
                     channel("se_p2", "http://127.0.0.1:9/2.m3u8", true)};
  Country britain = kBritain;
  britain.channels = {channel("gb_one", live("/3.m3u8"), false)};
  auto player = makePlayer({sweden, britain});
  nextRandom = 1;
  player->playRandomChannel();
  EXPECT_EQ(randomCounts, std::vector<std::size_t>{3});
  ASSERT_TRUE(player->currentChannel());
  EXPECT_EQ(player->currentChannel()->id, "se_p2");
  EXPECT_EQ(player->currentCountry()->code, "SE");

  auto empty = makePlayer({});
  empty->playRandomChannel();
  EXPECT_FALSE(empty->currentChannel());
}

// ---- British road, against a loopback server ----

TEST_F(AudioPlayerFixture, britishChannelPlaysTheRewindableVariant) {
  platform::testing::FakeHttpServer server;
  server.setReply("/master.m3u8", 200,
                  "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=101760\n"
                  "http://as-hls-ww-live.akamaized.net/radio1/radio1-audio.norewind.m3u8\n",
                  "application/vnd.apple.mpegurl");
  server.setReply("/missing.m3u8", 404, "gone", "text/plain");
  // Not a master playlist but something far larger (a stream): not buffered to its end.
  server.setReply("/huge.m3u8", 200,
                  "http://as-hls-ww-live.akamaized.net/radio3/radio3-audio.m3u8\n" + QByteArray(2 * 1024 * 1024, '#'),
                  "application/vnd.apple.mpegurl");
  auto player = makePlayer();
  int stateChanges = 0;
  player->onStateChange = [&] { ++stateChanges; };

  player->play(channel("gb_radio1", server.url(QStringLiteral("/master.m3u8")).toString().toStdString(), true),
               kBritain);
  ASSERT_TRUE(waitUntil([&] { return player->player() != nullptr; }, 5s));
  EXPECT_EQ(fake(*player)->items.at(0).url, "http://as-hls-ww-live.akamaized.net/radio1/radio1-audio.m3u8");
  EXPECT_EQ(fake(*player)->rate(), 1.0);
  EXPECT_EQ(stateChanges, 3);  // the start, then the resolved stream's sound and its start

  const std::string missing = server.url(QStringLiteral("/missing.m3u8")).toString().toStdString();
  player->play(channel("gb_radio2", missing, true), kBritain);
  ASSERT_TRUE(waitUntil([&] { return players.size() == 2; }, 5s));
  EXPECT_EQ(players[1]->items.at(0).url, missing);  // fetch failed: the master address

  const std::string huge = server.url(QStringLiteral("/huge.m3u8")).toString().toStdString();
  player->play(channel("gb_radio3", huge, true), kBritain);
  ASSERT_TRUE(waitUntil([&] { return players.size() == 3; }, 5s));
  EXPECT_EQ(players[2]->items.at(0).url, huge);
}

TEST_F(AudioPlayerFixture, lateMasterPlaylistForAChannelNoLongerPlayingIsDropped) {
  platform::testing::FakeHttpServer server;
  server.setReply("/master.m3u8", 200, "http://x.akamaized.net/a.norewind.m3u8\n", "application/vnd.apple.mpegurl");
  server.setSlowReplies(true);
  auto player = makePlayer();
  player->play(channel("gb_radio1", server.url(QStringLiteral("/master.m3u8")).toString().toStdString(), true),
               kBritain);
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/master.m3u8") == 1; }, 5s));
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  ASSERT_EQ(players.size(), 1u);

  server.setSlowReplies(false);  // the answer arrives now, for a channel left behind
  waitUntil([&] { return players.size() > 1; }, 1s);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(player->player(), players[0]);
  EXPECT_EQ(players[0]->items.at(0).url, "http://127.0.0.1:9/p1.m3u8");
}

// A British channel paused or stopped while its master playlist is fetched
// loads paused once its address comes, and plays at the listener's play;
// played again meanwhile, it plays once its address comes. The channel that
// played before stays silent throughout (the AudioPlayer owns its players:
// one it no longer holds is gone).
TEST_F(AudioPlayerFixture, aBritishChannelPausedWhileItsAddressIsFetchedWaitsForPlay) {
  using State = platform::NowPlayingCenter::PlaybackState;
  struct Case {
    const char* what;
    bool stopped;      // the desktop's Stop, else a pause
    bool playedAgain;  // before the address comes
  };
  for (const Case& c :
       {Case{"paused", false, false}, Case{"stopped", true, false}, Case{"paused and played again", false, true}}) {
    SCOPED_TRACE(c.what);
    players.clear();
    platform::testing::FakeHttpServer server;
    server.setReply("/master.m3u8", 200, "http://as-hls-ww-live.akamaized.net/radio1/radio1-audio.norewind.m3u8\n",
                    "application/vnd.apple.mpegurl");
    server.setSlowReplies(true);
    auto player = makePlayer();
    player->play(channel("se_before", "http://127.0.0.1:9/before.m3u8", true), kSweden);
    ASSERT_TRUE(player->isPlaying());
    FakeMediaPlayer* before = players.at(0);
    const auto beforeSounds = [&] { return player->player() == before && before->rate() > 0; };

    player->play(channel("gb_radio1", server.url(QStringLiteral("/master.m3u8")).toString().toStdString(), true),
                 kBritain);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/master.m3u8") == 1; }, 5s));
    now += 1s;  // no double press
    EXPECT_EQ(commands.send(c.stopped ? Command::Stop : Command::Pause), CommandStatus::Success);
    if (c.playedAgain) {
      now += 1s;
      EXPECT_EQ(commands.send(Command::Play), CommandStatus::Success);
      EXPECT_TRUE(player->isBuffering());
    }
    EXPECT_FALSE(beforeSounds()) << "the channel before sounds again";

    server.setSlowReplies(false);
    ASSERT_TRUE(waitUntil([&] { return players.size() == 2; }, 5s));
    FakeMediaPlayer& british = *players[1];
    EXPECT_EQ(british.items.at(0).url, "http://as-hls-ww-live.akamaized.net/radio1/radio1-audio.m3u8");
    if (!c.playedAgain) {
      EXPECT_EQ(british.rate(), 0.0) << "played though paused";
      EXPECT_FALSE(player->isPlaying());
      EXPECT_FALSE(player->isBuffering());
      EXPECT_EQ(nowPlaying.playbackState(), c.stopped ? State::Stopped : State::Paused);
      now += 1s;
      EXPECT_EQ(commands.send(Command::Play), CommandStatus::Success);
    }
    EXPECT_EQ(british.rate(), 1.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(nowPlaying.playbackState(), State::Playing);
  }
}

}  // namespace

// What a desktop does: calls over the session bus reach the player, and the title is on the bus.
TEST_F(AudioPlayerFixture, desktopMediaControlsReachThePlayerOverTheSessionBus) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
  DesktopSession session(nowPlaying, commands, QStringLiteral("player"));
  ASSERT_TRUE(session.registered);
  DesktopBus& desktop = session.desktop;

  auto player = makePlayer();
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  auto& media = *fake(*player);
  media.seekable = {{0, 1000}};
  media.time = 500;

  desktop.call(kPlayerInterface, QStringLiteral("PlayPause"));
  EXPECT_EQ(media.rate(), 0.0);
  now += 1s;  // a second press within 0.5 s would count as a double press
  desktop.call(kPlayerInterface, QStringLiteral("PlayPause"));
  EXPECT_EQ(media.rate(), 1.0);
  desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(15'000'000))});
  desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-15'000'000))});
  std::vector<double> targets;
  for (const auto& seek : media.seeks) targets.push_back(seek.seconds);
  EXPECT_EQ(targets, (std::vector<double>{515, 500}));

  const QDBusMessage reply = desktop.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          {kPlayerInterface, QStringLiteral("Metadata")});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
  const auto metadata = qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("Name of http://127.0.0.1:9/p1.m3u8"));
}

// Before the first channel a single Play, PlayPause or Pause does nothing: the
// desktop is not offered Play and Pause until a channel is chosen. A double
// press still reaches the player, which plays a random channel.
TEST_F(AudioPlayerFixture, desktopIsOfferedPlayAndPauseOnlyOnceAChannelIsChosen) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
  DesktopSession session(nowPlaying, commands, QStringLiteral("canplay"));
  ASSERT_TRUE(session.registered);
  const auto property = [&](const char* name) {
    const QDBusMessage reply =
        session.desktop.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                             {kPlayerInterface, QString::fromLatin1(name)});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  };

  auto player = makePlayer();
  int randomPlays = 0;
  player->onDoublePlayPress = [&] { ++randomPlays; };
  EXPECT_FALSE(property("CanPlay").toBool());
  EXPECT_FALSE(property("CanPause").toBool());
  for (const char* method : {"Play", "PlayPause", "Pause"}) {
    SCOPED_TRACE(method);
    now += 1s;  // no double press
    session.desktop.call(kPlayerInterface, QString::fromLatin1(method));
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
  }
  QCoreApplication::sendPostedEvents();  // a random play would have been queued by now
  EXPECT_EQ(randomPlays, 0);
  EXPECT_TRUE(players.empty());

  for (const char* second : {"Play", "PlayPause"}) {
    SCOPED_TRACE(second);
    const int expected = randomPlays + 1;
    now += 1s;
    session.desktop.call(kPlayerInterface, QStringLiteral("Play"));
    now += 499ms;
    session.desktop.call(kPlayerInterface, QString::fromLatin1(second));
    EXPECT_TRUE(waitUntil([&] { return randomPlays == expected; }, 2s));
  }

  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  EXPECT_TRUE(property("CanPlay").toBool());
  EXPECT_TRUE(property("CanPause").toBool());
  now += 1s;
  session.desktop.call(kPlayerInterface, QStringLiteral("Pause"));
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Paused"));
  now += 1s;
  session.desktop.call(kPlayerInterface, QStringLiteral("Play"));
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
}

// MPRIS Seek moves by the offset given, clamped to what can be sought; Stop
// stops the sound and says "Stopped", and only that; Play sounds again.
TEST_F(AudioPlayerFixture, desktopSeekMovesByItsOffsetWithinTheBufferAndStopReportsStopped) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
  DesktopSession session(nowPlaying, commands, QStringLiteral("seekby"));
  ASSERT_TRUE(session.registered);
  DesktopBus& desktop = session.desktop;

  auto player = makePlayer();
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  auto& media = *fake(*player);
  media.seekable = {{100, 1000}};
  struct Case {
    double at;
    qlonglong offset;
    double expected;
  };
  const Case cases[] = {
      {500, 3'000'000, 503}, {500, -40'500'000, 459.5}, {120, -60'000'000, 100}, {990, 30'000'000, 1000}};
  for (const auto& c : cases) {
    media.time = c.at;
    desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(c.offset)});
    ASSERT_FALSE(media.seeks.empty());
    EXPECT_EQ(media.seeks.back(), (FakeMediaPlayer::Seek{c.expected, true})) << c.at << " by " << c.offset;
  }
  EXPECT_EQ(media.seeks.size(), std::size(cases));

  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  const auto status = [&] {
    const QDBusMessage reply =
        desktop.call(properties, QStringLiteral("Get"), {kPlayerInterface, QStringLiteral("PlaybackStatus")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
  };
  // Every state the desktop is sent: a stop is not shown as a pause first.
  ASSERT_EQ(nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Playing);
  std::vector<platform::NowPlayingCenter::PlaybackState> published;
  const auto recording = QObject::connect(&nowPlaying, &platform::NowPlayingCenter::changed, [&] {
    const auto shown = published.empty() ? platform::NowPlayingCenter::PlaybackState::Playing : published.back();
    if (nowPlaying.playbackState() != shown) published.push_back(nowPlaying.playbackState());
  });
  desktop.call(kPlayerInterface, QStringLiteral("Stop"));
  QObject::disconnect(recording);
  EXPECT_EQ(media.rate(), 0.0);
  EXPECT_EQ(status(), QStringLiteral("Stopped"));
  EXPECT_EQ(published, std::vector{platform::NowPlayingCenter::PlaybackState::Stopped});
  desktop.call(kPlayerInterface, QStringLiteral("Play"));
  EXPECT_EQ(media.rate(), 1.0);
  EXPECT_EQ(status(), QStringLiteral("Playing"));
}

// Progress and volume as a desktop widget uses them: Position follows the
// player, every jump is announced, SetPosition stays inside what can be sought,
// and a Volume write is what the player plays at, also after the next start.
TEST_F(AudioPlayerFixture, desktopReadsThePositionSeesEverySeekAndSetsTheVolumeItHears) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
  DesktopSession session(nowPlaying, commands, QStringLiteral("progress"));
  ASSERT_TRUE(session.registered);
  DesktopBus& desktop = session.desktop;
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  auto property = [&](const QString& property) {
    const QDBusMessage reply = desktop.call(properties, QStringLiteral("Get"), {kPlayerInterface, property});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  };
  std::vector<double> seeked;
  QObject::connect(&nowPlaying, &platform::NowPlayingCenter::seeked, [&](double at) { seeked.push_back(at); });

  auto player = makePlayer();
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  auto& media = *fake(*player);
  media.seekable = {{100, 1000}};
  media.time = 500;
  EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), 500'000'000);
  desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-3'000'000))});
  EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), 497'000'000);  // moved by the offset given
  EXPECT_EQ(seeked, (std::vector<double>{497}));

  const auto track = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")).value<QDBusArgument>())
                         .value(QStringLiteral("mpris:trackid"))
                         .value<QDBusObjectPath>();
  for (const qlonglong at : {qlonglong(200'000'000), qlonglong(50'000'000), qlonglong(2'000'000'000)})
    desktop.call(kPlayerInterface, QStringLiteral("SetPosition"),
                 {QVariant::fromValue(track), QVariant::fromValue(at)});
  EXPECT_EQ(media.seeks.back(), (FakeMediaPlayer::Seek{200, true}));  // the two outside the range were refused
  EXPECT_EQ(media.seeks.size(), 2u);
  EXPECT_EQ(seeked, (std::vector<double>{497, 200}));

  desktop.call(properties, QStringLiteral("Set"),
               {kPlayerInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(QVariant(0.25)))});
  EXPECT_FLOAT_EQ(media.volume(), 0.25f);
  EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 0.25);
  player->play(channel("se_p2", "http://127.0.0.1:9/p2.m3u8", true), kSweden);
  EXPECT_FLOAT_EQ(fake(*player)->volume(), 0.25f);
}

// Next, Previous and Seek are offered to the desktop only while they act: not
// before a channel, not while the stream has no time to move in (live without
// a window), not once the channel stopped at its stream's end. A call then
// changes nothing: no jump, no Seeked, the same position. Time that comes is
// told at once by PropertiesChanged, and the calls act again. At the oldest
// second kept, going back is such a call too.
TEST_F(AudioPlayerFixture, desktopIsOfferedNextPreviousAndSeekOnlyWhileTheyAct) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the sandbox's session bus";
  DesktopSession session(nowPlaying, commands, QStringLiteral("skips"));
  ASSERT_TRUE(session.registered);
  DesktopBus& desktop = session.desktop;
  platform::testing::MprisSignalRecorder heard(desktop.connection(), session.name);
  ASSERT_TRUE(heard.listen());
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  const auto property = [&](const char* name) {
    const QDBusMessage reply =
        desktop.call(properties, QStringLiteral("Get"), {kPlayerInterface, QString::fromLatin1(name)});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  };
  // CanSeek, CanGoNext and CanGoPrevious as "sss", each + or -.
  const auto offered = [&] {
    std::string out;
    for (const char* name : {"CanSeek", "CanGoNext", "CanGoPrevious"}) out += property(name).toBool() ? '+' : '-';
    return out;
  };
  const auto lastTold = [&] {
    std::string out;
    for (const char* name : {"CanSeek", "CanGoNext", "CanGoPrevious"}) {
      char told = '?';
      for (const QVariantMap& change : heard.changes)
        if (change.contains(QString::fromLatin1(name)))
          told = change.value(QString::fromLatin1(name)).toBool() ? '+' : '-';
      out += told;
    }
    return out;
  };
  // Every way a desktop moves the position.
  const auto moveEveryWay = [&] {
    const QVariant track =
        qdbus_cast<QVariantMap>(property("Metadata").value<QDBusArgument>()).value(QStringLiteral("mpris:trackid"));
    for (const char* method : {"Next", "Previous"}) desktop.call(kPlayerInterface, QString::fromLatin1(method));
    for (const qlonglong by : {qlonglong(15'000'000), qlonglong(-15'000'000)})
      desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(by)});
    desktop.call(kPlayerInterface, QStringLiteral("SetPosition"), {track, QVariant::fromValue(qlonglong(5'000'000))});
  };
  // Back every way a desktop has.
  const auto moveBack = [&] {
    desktop.call(kPlayerInterface, QStringLiteral("Previous"));
    desktop.call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-15'000'000))});
  };
  // Moves as `move` does and answers whether anything moved: a jump, a Seeked or the position.
  const auto anythingMoves = [&](FakeMediaPlayer* media, const std::function<void()>& move) {
    // First: the call's round trip brings in a Seeked still on its way from before.
    const qlonglong at = property("Position").toLongLong();
    const std::size_t seeks = media != nullptr ? media->seeks.size() : 0;
    const qsizetype seeked = heard.seeked.size();
    move();
    QCoreApplication::processEvents();  // a Seeked on its way arrives
    return (media != nullptr && media->seeks.size() != seeks) || heard.seeked.size() != seeked ||
           property("Position").toLongLong() != at;
  };

  auto player = makePlayer();
  {
    SCOPED_TRACE("before a channel");
    EXPECT_EQ(offered(), "---");
    EXPECT_FALSE(anythingMoves(nullptr, moveEveryWay));
  }
  player->play(channel("se_p1", "http://127.0.0.1:9/p1.m3u8", true), kSweden);
  FakeMediaPlayer* media = fake(*player);
  {
    SCOPED_TRACE("a live stream without a window");
    media->time = 50;
    EXPECT_EQ(offered(), "---");
    EXPECT_FALSE(anythingMoves(media, moveEveryWay));
  }
  {
    SCOPED_TRACE("the window comes");
    media->seekable = {{0, 100}};
    EXPECT_TRUE(waitUntil([&] { return lastTold() == "+++"; }, 5s)) << lastTold();
    EXPECT_EQ(offered(), "+++");
    EXPECT_TRUE(anythingMoves(media, moveEveryWay));
    EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::Success);
  }
  {
    SCOPED_TRACE("at the oldest second kept");
    media->time = 0;
    EXPECT_FALSE(anythingMoves(media, moveBack));
    EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::CommandFailed);
    EXPECT_EQ(offered(), "+++") << "forward still acts";
  }

  platform::testing::LoopbackHttpServer shortStream([](platform::testing::LoopbackHttpServer::Connection& connection) {
    connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(4096, 'a'));
  });
  player->play(channel("se_short", shortStream.url("/short.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->recordingHasEnded() && player->isPlaying(); }, 30s));
  media = fake(*player);
  media->itemDuration = 35.1;
  media->seekable = {{0, 35.1}};
  media->time = 35.1;  // played to the end of what was recorded
  ASSERT_TRUE(waitUntil(
      [&] {
        now += 1s;
        return player->hasFailed();
      },
      30s));
  {
    SCOPED_TRACE("stopped at its stream's end");
    EXPECT_TRUE(waitUntil([&] { return lastTold() == "---"; }, 5s)) << lastTold();
    EXPECT_EQ(offered(), "---");
    EXPECT_FALSE(anythingMoves(media, moveEveryWay));
    EXPECT_EQ(media->time, 35.1);
    EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::CommandFailed);
    EXPECT_EQ(commands.send(Command::SkipForward), CommandStatus::CommandFailed);
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
  }
}

}  // namespace audio_player_tests
