/*
 * Tests RadioAudioPlayer over fake media players. Each play resolves the channel's address, has
 * the factory in PlayerServices make a new media player for it, and publishes Now Playing info;
 * the player also answers the remote command center's commands. The fixture records every player
 * the factory makes, so tests can inspect the newest one's URL, time, seekable ranges and seeks.
 * Skips clamp into the last seekable range, and seekToLivePosition jumps to that range's end.
 */
#include "WrenlightCore/Shell/RadioAudioPlayer.hpp"

#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/Shell/RadioAppConfig.hpp"
#include "WrenlightCore/Shell/Testing/ScriptedRadioApp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wrenlight {
namespace {

using platform::FakeMediaPlayer;
using platform::MediaPlayer;
using platform::NowPlayingCenter;
using platform::RemoteCommandCenter;
using testing::Gate;
using testing::ScriptedChannel;
using testing::ScriptedRadioApp;
using Command = RemoteCommandCenter::Command;
using CommandStatus = RemoteCommandCenter::CommandStatus;
using PlaybackState = NowPlayingCenter::PlaybackState;

// A channel type that says nothing about seeking.
struct PlainChannel {
  // Lacks supportsSeek(), and such channels still seek, as the track-command test shows. Without a
  // resolver, the player plays streamURL() as is.
  QString channelId;
  QUrl url;
  QString id() const { return channelId; }
  QString name() const { return channelId.toUpper(); }
  QUrl streamURL() const { return url; }
};

// Builds a channel whose name is its upper-cased id and whose stream lives at a local address
// ending in "<id>.mp3"; seekable defaults to true.
ScriptedChannel channel(const char* id, bool seekable = true) {
  return {QString::fromLatin1(id), QString::fromLatin1(id).toUpper(),
          QUrl(QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(QString::fromLatin1(id))), seekable};
}

// The player over fake media players, with its own Now Playing and command centers.
class RadioAudioPlayerTest : public ::testing::Test {
 protected:
  PlayerServices services() {
    PlayerServices s;
    // Records each new player before handing ownership to the player under test, so last() names
    // the one made most recently.
    s.makePlayer = [this] {
      auto player = std::make_unique<FakeMediaPlayer>();
      players.push_back(player.get());
      return player;
    };
    s.nowPlaying = &nowPlaying;
    s.remoteCommands = &commands;
    return s;
  }

  std::unique_ptr<RadioAudioPlayer<ScriptedChannel>> makePlayer() {
    auto player = std::make_unique<RadioAudioPlayer<ScriptedChannel>>(
        QStringLiteral("Test Broadcasting"),
        [config = app](ScriptedChannel c) { return resolveStreamURL(config, std::move(c)); }, services());
    // Counts every state change the player reports to its owner.
    player->onStateChange = [this] { ++stateChanges; };
    return player;
  }

  FakeMediaPlayer& last() { return *players.back(); }
  // Returns an empty string when no player has been made yet.
  std::string playingURL() { return players.empty() ? std::string() : last().currentItem()->url; }

  platform::testing::ApplicationGuard guard;
  NowPlayingCenter nowPlaying;
  RemoteCommandCenter commands;
  ScriptedRadioApp app;
  std::vector<FakeMediaPlayer*> players;  // owned by the player under test; only the last is alive
  int stateChanges = 0;
};

TEST_F(RadioAudioPlayerTest, laterPlayWinsWhicheverResolutionEndsFirst) {
  for (const bool aFirst : {true, false}) {
    // Pointers from the previous round dangle once that player is destroyed, so the list starts
    // over.
    players.clear();
    auto gateA = std::make_shared<Gate>();
    auto gateB = std::make_shared<Gate>();
    app.script->resolveGates = {{QStringLiteral("a"), gateA}, {QStringLiteral("b"), gateB}};
    auto player = makePlayer();
    player->play(channel("a"));
    // Both plays wait on their gates, so two resolutions are pending at once.
    player->play(channel("b"));
    EXPECT_TRUE(players.empty()) << "nothing plays before its address is known";
    (aFirst ? gateA : gateB)->open();
    (aFirst ? gateB : gateA)->open();
    // Only the later play makes a player: a's result is dropped whichever gate opens first.
    ASSERT_EQ(players.size(), 1u) << "a first: " << aFirst;
    EXPECT_EQ(playingURL(), "http://127.0.0.1:9/b.mp3");
    // A rate of 1.0 means the new player was started.
    EXPECT_EQ(last().rate(), 1.0);
    EXPECT_EQ(player->currentChannel()->id(), QStringLiteral("b"));
  }
}

TEST_F(RadioAudioPlayerTest, playStartsTheResolvedAddressAndPublishesTheChannel) {
  app.script->resolvedURLs[QStringLiteral("a")] = QUrl(QStringLiteral("http://127.0.0.1:9/live%20now.m3u8?k=%C3%A4"));
  auto player = makePlayer();
  EXPECT_FALSE(player->isPlaying());
  player->play(channel("a"));
  EXPECT_EQ(playingURL(), "http://127.0.0.1:9/live%20now.m3u8?k=%C3%A4");
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(nowPlaying.nowPlayingInfo());
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("A"));
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->artist, QStringLiteral("Test Broadcasting"));
  EXPECT_TRUE(nowPlaying.nowPlayingInfo()->isLiveStream);
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Playing);
  // Once when chosen, once when its stream runs (so an owner's view shows it playing).
  EXPECT_EQ(stateChanges, 2);

  // The same channel again: a fresh resolution and a new player.
  player->play(channel("a"));
  // Replaying the same channel resolves it again instead of reusing the stream already playing.
  EXPECT_EQ(app.script->resolutions, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("a")}));
  EXPECT_EQ(players.size(), 2u);
}

TEST_F(RadioAudioPlayerTest, configurationWithoutResolverPlaysTheStreamURL) {
  RadioAudioPlayer<PlainChannel> player(QStringLiteral("B"), services());
  player.play({QStringLiteral("x"), QUrl(QStringLiteral("http://127.0.0.1:9/x.aac"))});
  // Even without a resolver the start may wait for the event loop, hence the polling.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return !players.empty(); }));
  EXPECT_EQ(playingURL(), "http://127.0.0.1:9/x.aac");
}

TEST_F(RadioAudioPlayerTest, skipsClampIntoTheLastSeekableRange) {
  const struct {
    double now;
    double by;
    std::vector<MediaPlayer::TimeRange> ranges;
    std::optional<double> landsAt;
  } cases[] = {
      {100, 15, {{0, 10}, {40, 110}}, 110},  // at the live edge: to the end of the last range
      {50, -15, {{40, 110}}, 40},            // back beyond the window's start: to its start
      {60, -15, {{40, 110}}, 45},           {60, 15, {{40, 110}}, 75},
      {60, 15, {}, std::nullopt},  // no seekable range: nothing
  };
  // From 60, a skip of -15 lands at 45 and +15 at 75, both inside [40, 110]. From 100, +15 would
  // give 115, so it is clamped to 110. From 50, -15 would give 35, so it is clamped to 40. Only
  // the last range counts, so [0, 10] is ignored, and with no ranges nothing seeks.
  for (const auto& c : cases) {
    // A fresh player per case, so last() and its seek list start empty.
    auto player = makePlayer();
    player->play(channel("a"));
    last().time = c.now;
    last().seekable = c.ranges;
    player->skip(c.by);
    if (c.landsAt) {
      ASSERT_EQ(last().seeks.size(), 1u) << c.now << " " << c.by;
      // Skips seek with the flag set to true, while seekToLivePosition below uses false.
      EXPECT_EQ(last().seeks[0], (FakeMediaPlayer::Seek{*c.landsAt, true}));
    } else {
      EXPECT_TRUE(last().seeks.empty());
    }
  }
}

TEST_F(RadioAudioPlayerTest, channelThatCannotSeekIgnoresSkipsAndFailsTrackCommands) {
  auto player = makePlayer();
  player->play(channel("a", false));
  last().time = 60;
  last().seekable = {{0, 120}};
  // The skip commands still report success for a channel that cannot seek, yet no seek happens;
  // the track commands fail instead.
  EXPECT_EQ(commands.send(Command::SkipForward), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::SkipBackward), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::NextTrack), CommandStatus::CommandFailed);
  EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::CommandFailed);
  EXPECT_TRUE(last().seeks.empty());

  // A seekable channel: the track commands skip 15 s.
  player->play(channel("b"));
  last().time = 60;
  last().seekable = {{0, 120}};
  EXPECT_EQ(commands.send(Command::NextTrack), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::PreviousTrack), CommandStatus::Success);
  // The fake's time follows its seeks, so the second command starts from 75 and lands at 60.
  EXPECT_EQ(last().seeks, (std::vector<FakeMediaPlayer::Seek>{{75, true}, {60, true}}));
  // The advertised skip interval matches the 15 s used by the track commands.
  EXPECT_EQ(commands.preferredSkipInterval(), 15.0);

  // A channel type without supportsSeek() may seek.
  RadioAudioPlayer<PlainChannel> plain(QStringLiteral("B"), services());
  plain.play({QStringLiteral("x"), QUrl(QStringLiteral("http://127.0.0.1:9/x"))});
  // last() now names the plain player's media player, made once its address is resolved.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return last().currentItem().has_value(); }));
  last().seekable = {{0, 120}};
  plain.skip(15);
  EXPECT_EQ(last().seeks.size(), 1u);
}

TEST_F(RadioAudioPlayerTest, remoteCommandsFollowTheirTable) {
  auto player = makePlayer();
  // Nothing chosen yet.
  EXPECT_EQ(commands.send(Command::Play), CommandStatus::CommandFailed);
  EXPECT_EQ(commands.send(Command::NextTrack), CommandStatus::CommandFailed);
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
  EXPECT_TRUE(players.empty());

  player->play(channel("a"));
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Paused);
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(players.size(), 1u) << "resumed, not restarted";
  // Play restarts the current channel with a new resolution and a new player, unlike the toggle,
  // which resumed the existing one.
  EXPECT_EQ(commands.send(Command::Play), CommandStatus::Success);
  EXPECT_EQ(players.size(), 2u) << "play restarts with a fresh resolution";

  // Once the player is gone, play fails and the rest still answer success.
  player.reset();
  // The command center outlives the player: afterwards Play and NextTrack fail, and the other
  // commands report success.
  EXPECT_EQ(commands.send(Command::Play), CommandStatus::CommandFailed);
  EXPECT_EQ(commands.send(Command::NextTrack), CommandStatus::CommandFailed);
  EXPECT_EQ(commands.send(Command::Pause), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::SkipForward), CommandStatus::Success);
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
}

TEST_F(RadioAudioPlayerTest, nowPlayingShowsTheProgrammeOverTheChannel) {
  auto player = makePlayer();
  // With no channel there is nothing to publish, so the programme title is dropped.
  player->updateNowPlaying(QStringLiteral("ignored without a channel"));
  EXPECT_FALSE(nowPlaying.nowPlayingInfo());

  player->play(channel("a"));
  player->updateNowPlaying(QStringLiteral("Morning Show"));
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("Morning Show"));
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->artist, QStringLiteral("A"));
  // An empty programme title returns the display to the channel name over the broadcaster.
  player->updateNowPlaying(QString());
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->title, QStringLiteral("A"));
  EXPECT_EQ(nowPlaying.nowPlayingInfo()->artist, QStringLiteral("Test Broadcasting"));
}

TEST_F(RadioAudioPlayerTest, pauseBeforeAnyPlayerStillReportsPaused) {
  auto player = makePlayer();
  nowPlaying.setPlaybackState(PlaybackState::Playing);
  // Pause sets Paused and reports a state change even though no media player exists yet.
  player->pause();
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Paused);
  EXPECT_EQ(stateChanges, 1);
  player->resume();
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Playing);
  EXPECT_EQ(stateChanges, 2);
}

TEST_F(RadioAudioPlayerTest, failedStreamIsReportedAndResumeStartsItAfresh) {
  auto player = makePlayer();
  player->play(channel("a"));
  const int before = stateChanges;
  // A failed status sets Now Playing to Stopped, turns isPlaying false and reports exactly one
  // state change.
  last().setStatus(MediaPlayer::Status::Failed);
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Stopped);
  EXPECT_FALSE(player->isPlaying()) << "the rate alone does not make a failed stream play";
  EXPECT_EQ(stateChanges, before + 1);

  // Toggling (a media key) tries the channel again rather than claiming it plays.
  EXPECT_EQ(commands.send(Command::TogglePlayPause), CommandStatus::Success);
  // The toggle made a second player, so the channel started afresh.
  EXPECT_EQ(players.size(), 2u);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Playing);
}

TEST(SeekToLivePositionTest, seeksToTheEndOfTheLastRangeOnlyWithOne) {
  FakeMediaPlayer player;
  // With no item, or with an item but no seekable ranges, nothing seeks. With ranges, the seek
  // goes to the end of the last range, here 90 and not 10.
  seekToLivePosition(player);
  player.replaceCurrentItem(MediaPlayer::Item::stream("http://127.0.0.1:9/x"));
  seekToLivePosition(player);
  EXPECT_TRUE(player.seeks.empty());
  player.seekable = {{0, 10}, {20, 90}};
  seekToLivePosition(player);
  EXPECT_EQ(player.seeks, (std::vector<FakeMediaPlayer::Seek>{{90, false}}));
}

}  // namespace
}  // namespace wrenlight
