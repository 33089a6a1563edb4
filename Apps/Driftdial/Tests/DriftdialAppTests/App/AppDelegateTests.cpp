#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Cast/CastTestSupport.hpp"
#include "Driftdial/App/AppDelegate.hpp"
#include "Driftdial/Library/HistoryStore.hpp"
#include "Driftdial/NowPlaying/NotificationManager.hpp"
#include "Driftdial/Cast/CastDeviceRow.hpp"
#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "Driftdial/Playback/AudioOutputChoice.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "DriftdialCore/Library/ChannelList.hpp"
#include "Panel/PanelTestEnvironment.hpp"
#include "Services/CapturedOutput.hpp"
#include "TestChannels.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHlsServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserNotifications/Testing/RecordingNotificationCenter.hpp"

namespace driftdial {
namespace {

using namespace std::chrono_literals;
using platform::testing::waitUntil;

// A stream that never ends, at 40 kB/s: well above the trickle rule.
void endlessStream(platform::testing::LoopbackHttpServer::Connection& connection) {
  if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
  const std::string chunk(4096, 'x');
  while (connection.write(chunk) && connection.sleepUntil(std::chrono::steady_clock::now() + 100ms)) {
  }
}

// The delegate over the panel test environment, with every launch step recorded.
class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env.widgetsAvailable) GTEST_SKIP() << "needs a widget application of its own (run through ctest)";
  }

  std::unique_ptr<AppDelegate> makeDelegate() { return std::make_unique<AppDelegate>(makeDelegateDependencies()); }

  AppDelegate::Dependencies makeDelegateDependencies() {
    AppDelegate::Dependencies deps;
    deps.makePlayer = [this] {
      steps.push_back("player");
      return env.makePlayer(makeMediaPlayer);
    };
    deps.makeStatusItem = [this] {
      steps.push_back("statusItem");
      return std::make_unique<QSystemTrayIcon>();
    };
    deps.makePanel = [this](QSystemTrayIcon* tray, AudioPlayer& player) {
      steps.push_back("panel");
      return std::make_unique<RadioPanelController>(tray, player, env.panelDependencies());
    };
    deps.channels = &env.store;
    deps.defaults = &env.defaults;
    deps.sleepTimer = &env.sleepTimer;
    deps.remoteCommands = &env.commands;
    deps.requestNotificationAuthorization = [this] { steps.push_back("notifications"); };
    deps.dispatch.logHistory = [this](const Channel& channel, const Country&, const std::string& metadata) {
      history.push_back(channel.id + ":" + metadata);
    };
    deps.openSettings = [this] { steps.push_back("settings"); };
    deps.openURLs = [this](const QStringList& urls) {
      ++urlHandOffs;
      openedURLs += urls;
    };
    deps.quit = [this] { steps.push_back("quit"); };
    deps.trayAvailable = trayAvailable;
    return deps;
  }

  // Serves a catalogue holding `channelId` under `code` and waits until the store took it.
  void publishCatalogue(std::int64_t version, const std::string& code, const std::string& channelId) {
    ChannelList list;
    list.version = version;
    list.countries = {Country{
        code,
        "🏳️",
        "Broadcaster " + code,
        {Channel{channelId, "Name " + channelId, "http://127.0.0.1:1/" + channelId, "national", true, std::nullopt}}}};
    env.server.setReply("/channels.json", 200, QByteArray::fromStdString(list.encode()));
    auto refreshing = env.store.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshing.isReady(); }));
    ASSERT_EQ(env.store.countries(), list.countries);
  }

  void storeLastChannel(bool resume, const char* id, const char* code) {
    env.defaults.setBool(QStringLiteral("resumeLastChannel"), resume);
    env.defaults.setString(QStringLiteral("lastChannelId"), QString::fromUtf8(id));
    env.defaults.setString(QStringLiteral("lastCountryCode"), QString::fromUtf8(code));
  }

  // The delegate with the panel's output menu over `outputChoice` and the scripted outputs, launched.
  std::unique_ptr<AppDelegate> launchWithOutputs() {
    auto deps = makeDelegateDependencies();
    deps.outputChoice = &outputChoice;
    deps.listOutputs = [this] {
      ++outputLooks;
      return outputs;
    };
    auto delegate = std::make_unique<AppDelegate>(std::move(deps));
    delegate->applicationDidFinishLaunching();
    delegate->panelController()->loadPanelIfNeeded();
    return delegate;
  }

  // Opens the panel's output menu: its entries, the ticked one marked "*".
  std::vector<std::string> openOutputMenu(AppDelegate& delegate) {
    RadioPanelController& panel = *delegate.panelController();
    panel.showOutputMenu();
    std::vector<std::string> entries;
    for (const QAction* action : panel.outputMenu()->actions())
      entries.push_back((action->isChecked() ? "*" : "") + action->text().toStdString());
    return entries;
  }

  // Picks the output named `name`, or whose sink is `name`, from the panel's
  // output menu, as the listener does.
  void pickOutput(AppDelegate& delegate, const QString& name) {
    RadioPanelController& panel = *delegate.panelController();
    panel.showOutputMenu();
    QAction* picked = nullptr;
    for (QAction* action : panel.outputMenu()->actions())
      if (action->text() == name || action->data().toString() == name) picked = action;
    ASSERT_NE(picked, nullptr) << name.toStdString() << " is not on offer";
    picked->trigger();
    panel.outputMenu()->hide();
  }

  std::string playing(const AppDelegate& delegate) const {
    const auto& channel = delegate.audioPlayer().currentChannel();
    return channel ? channel->id : "";
  }

  testing::PanelEnvironment env{true};
  std::vector<std::string> steps;
  std::vector<std::string> history;
  QStringList openedURLs;
  int urlHandOffs = 0;
  std::function<bool()> trayAvailable;
  platform::MediaPlayerFactory makeMediaPlayer;  // none: fake media players
  AudioOutputChoice outputChoice{env.defaults};
  std::vector<platform::AudioOutputDevice> outputs;
  int outputLooks = 0;  // how often the sound server's outputs were asked for
};

const std::string kSpeakers = "pulsesink device=\"speakers\"";
const std::string kHeadset = "pulsesink device=\"headset\"";

TEST_F(AppDelegateTest, launchMakesThePartsInOrderAndWiresTheirCallbacks) {
  auto delegate = makeDelegate();
  EXPECT_EQ(steps, std::vector<std::string>{"player"}) << "the player exists before launch";
  delegate->applicationDidFinishLaunching();
  EXPECT_EQ(steps, (std::vector<std::string>{"player", "statusItem", "panel", "notifications"}));

  // Channel changes reach the history through the dispatch; the sleep timer pauses.
  delegate->panelController()->hotkeyTriggered(0);
  EXPECT_EQ(history, std::vector<std::string>{"se_p1:"});
  ASSERT_TRUE(env.sleepTimer.onSleep);
  env.sleepTimer.onSleep();
  EXPECT_EQ(delegate->audioPlayer().player()->rate(), 0.0);
  ASSERT_TRUE(delegate->audioPlayer().onDoublePlayPress);
  delegate->audioPlayer().onDoublePlayPress();
  EXPECT_EQ(env.randomPicks, 1);

  // The tray menu: Quit (the key's text) then Settings.
  const auto actions = delegate->mainMenu().actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Quit Driftdial"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Settings"));
  EXPECT_EQ(delegate->statusItem()->contextMenu(), &delegate->mainMenu());
  actions[1]->trigger();
  actions[0]->trigger();
  EXPECT_EQ(std::vector<std::string>(steps.end() - 2, steps.end()), (std::vector<std::string>{"settings", "quit"}));

  // The desktop's Raise opens the panel (built now); its Quit quits.
  ASSERT_TRUE(env.commands.canRaise());
  env.commands.raise();
  EXPECT_TRUE(delegate->panelController()->isShown());
  env.commands.quit();
  EXPECT_EQ(steps.back(), "quit");

  delegate->openURLs({QStringLiteral("driftdial://lastfm?token=t")});
  EXPECT_EQ(openedURLs.size(), 1);
}

// The program puts the icon up before it makes the delegate (and the player
// and the desktop's media controls behind it): the launch takes that icon as it is.
TEST_F(AppDelegateTest, anIconPutUpBeforeTheDelegateIsTheOneTheLaunchKeeps) {
  auto early = std::make_unique<QSystemTrayIcon>();
  AppDelegate::presentStatusItem(*early);
  ASSERT_TRUE(early->isVisible());
  QSystemTrayIcon* shown = early.get();
  auto deps = makeDelegateDependencies();
  deps.makeStatusItem = [&early] { return std::move(early); };
  AppDelegate delegate(std::move(deps));
  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(delegate.statusItem(), shown);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_FALSE(shown->icon().isNull());
  EXPECT_EQ(shown->toolTip(), QStringLiteral("Driftdial"));
  EXPECT_EQ(shown->contextMenu(), &delegate.mainMenu());
}

// A start without links (the usual one) hands nothing on: the login services
// behind the handler, and the keyring they open, are made only for a link.
TEST_F(AppDelegateTest, aStartWithoutLinksLeavesTheLinkHandlerUntouched) {
  auto delegate = makeDelegate();
  delegate->applicationDidFinishLaunching();
  delegate->openURLs({});
  EXPECT_EQ(urlHandOffs, 0);
  delegate->openURLs({QStringLiteral("driftdial://spotify?code=c")});
  EXPECT_EQ(urlHandOffs, 1);
  EXPECT_EQ(openedURLs, QStringList{QStringLiteral("driftdial://spotify?code=c")});
}

// The tray icon goes up alone, before the event loop runs; the launch after it keeps that icon.
TEST_F(AppDelegateTest, trayIconShowsBeforeTheRestOfTheLaunch) {
  auto delegate = makeDelegate();
  delegate->showStatusItem();
  EXPECT_EQ(steps, (std::vector<std::string>{"player", "statusItem"}));
  ASSERT_NE(delegate->statusItem(), nullptr);
  EXPECT_TRUE(delegate->statusItem()->isVisible());
  EXPECT_FALSE(delegate->statusItem()->icon().isNull());
  EXPECT_EQ(delegate->panelController(), nullptr);

  QSystemTrayIcon* shown = delegate->statusItem();
  delegate->applicationDidFinishLaunching();
  EXPECT_EQ(steps, (std::vector<std::string>{"player", "statusItem", "panel", "notifications"}));
  EXPECT_EQ(delegate->statusItem(), shown);
  EXPECT_TRUE(delegate->statusItem()->isVisible());
}

TEST_F(AppDelegateTest, withoutATrayThePanelOpensAsAWindowAndTheConsoleSaysWhy) {
  trayAvailable = [] { return false; };
  auto delegate = makeDelegate();
  testing::CapturedOutput output;
  delegate->applicationDidFinishLaunching();
  const std::string console = output.finish();
  RadioPanelController* panel = delegate->panelController();
  ASSERT_TRUE(panel->isShown());
  EXPECT_TRUE(panel->panel()->isUsedAsWindow());
  EXPECT_EQ(panel->panel()->windowType(), Qt::Window);
  EXPECT_FALSE(panel->rows().empty());
  EXPECT_NE(console.find("no system tray"), std::string::npos) << console;

  // Raise brings the window forward and never hides it; opening settings leaves it open.
  env.commands.raise();
  env.commands.raise();
  EXPECT_TRUE(panel->isShown());
  panel->openSettings();
  EXPECT_TRUE(panel->isShown());
  // Closing the only window quits.
  panel->panel()->close();
  EXPECT_EQ(steps.back(), "quit");
}

TEST_F(AppDelegateTest, withATrayThePanelWaitsForAClick) {
  trayAvailable = [] { return true; };
  auto delegate = makeDelegate();
  delegate->applicationDidFinishLaunching();
  EXPECT_FALSE(delegate->panelController()->isShown());
}

TEST_F(AppDelegateTest, resumesTheStoredChannelOnlyWhenAskedAndOnlyOnce) {
  struct Case {
    bool resume;
    const char* id;
    const char* code;
    std::string expected;
  };
  const Case cases[] = {
      {false, "se_p2", "SE", ""},
      {true, "se_p2", "SE", "se_p2"},
      {true, "se_p2", "NO", ""},  // listed only under another country
      {true, "gone", "SE", ""},
  };
  for (const auto& c : cases) {
    env.defaults.remove(QStringLiteral("resumeLastChannel"));
    storeLastChannel(c.resume, c.id, c.code);
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(playing(*delegate), c.expected) << c.id << " " << c.code << " " << c.resume;
    EXPECT_EQ(delegate->didResumeLastChannel(), !c.expected.empty());
  }
}

TEST_F(AppDelegateTest, aLaterCatalogueResumesOnceAfterThePanelRebuilt) {
  storeLastChannel(true, "xx_new", "XX");
  auto delegate = makeDelegate();
  delegate->applicationDidFinishLaunching();
  delegate->panelController()->loadPanelIfNeeded();  // a panel shown once keeps its list current
  EXPECT_EQ(playing(*delegate), "");

  // The panel's handler still runs first: its list holds the new country when the resume plays.
  publishCatalogue(5, "XX", "xx_new");
  EXPECT_EQ(playing(*delegate), "xx_new");
  EXPECT_NE(delegate->panelController()->rows().size(), 0u);
  bool listed = false;
  for (ChannelListRow* row : delegate->panelController()->rows()) listed |= row->identifier == QStringLiteral("XX");
  EXPECT_TRUE(listed);

  // Later updates never start it again, even after the listener paused.
  delegate->audioPlayer().pause();
  publishCatalogue(6, "XX", "xx_new");
  EXPECT_EQ(delegate->audioPlayer().player()->rate(), 0.0);
}

TEST_F(AppDelegateTest, aChannelPickedBeforeADelayedResumeIsWhatTheNextCatalogueResumes) {
  storeLastChannel(true, "xx_new", "XX");
  auto delegate = makeDelegate();
  delegate->applicationDidFinishLaunching();
  delegate->panelController()->hotkeyTriggered(1);  // se_p2, stored as the last channel
  EXPECT_EQ(playing(*delegate), "se_p2");
  delegate->audioPlayer().pause();

  ChannelList list;
  list.version = 9;
  list.countries = env.store.countries();
  env.server.setReply("/channels.json", 200, QByteArray::fromStdString(list.encode()));
  env.store.refreshFromServer();
  ASSERT_TRUE(waitUntil([&] { return delegate->didResumeLastChannel(); }));
  EXPECT_EQ(playing(*delegate), "se_p2");
  EXPECT_TRUE(waitUntil([&] { return delegate->audioPlayer().player()->rate() > 0; }));
}

// A channel resumed at start from the cached list, whose stream the
// downloaded list then moves, is tried again at its new address: by the
// panel's play button ("Press play to try again"), a click on its row, or the
// desktop's Play. The old address answers nothing any more.
TEST_F(AppDelegateTest, aRetryPlaysTheChannelFromItsAddressInTheListAsItIsNow) {
  platform::testing::LoopbackHttpServer moved(endlessStream);
  std::int64_t version = 0;
  const auto publish = [&](const std::string& streamURL) {
    ChannelList list;
    list.version = ++version;
    list.countries = {Country{
        "SE", "🇸🇪", "Sveriges Radio", {Channel{"se_moved", "Moved", streamURL, "national", false, std::nullopt}}}};
    env.server.setReply("/channels.json", 200, QByteArray::fromStdString(list.encode()));
    auto refreshing = env.store.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshing.isReady(); }));
    ASSERT_EQ(env.store.countries(), list.countries);
  };
  struct Retry {
    const char* what;
    std::function<void(RadioPanelController&)> press;
  };
  const Retry retries[] = {
      {"Press play to try again", [](RadioPanelController& panel) { panel.playPauseButton()->click(); }},
      {"a click on the channel's row",
       [](RadioPanelController& panel) {
         ChannelListRow* row = testing::findRow(panel, QStringLiteral("SE|se_moved"));
         ASSERT_NE(row, nullptr);
         testing::click(row, QPoint(40, 12));
       }},
      {"the desktop's Play",
       [this](RadioPanelController&) { env.commands.send(platform::RemoteCommandCenter::Command::Play); }},
  };
  for (const Retry& retry : retries) {
    SCOPED_TRACE(retry.what);
    publish("http://127.0.0.1:1/old.mp3");  // the list cached by an earlier run
    storeLastChannel(true, "se_moved", "SE");
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    delegate->panelController()->loadPanelIfNeeded();
    AudioPlayer& player = delegate->audioPlayer();
    ASSERT_EQ(playing(*delegate), "se_moved");
    ASSERT_TRUE(waitUntil([&] { return player.hasFailed(); }, 30s));

    publish(moved.url("/moved.mp3"));
    const int before = moved.requestCount();
    retry.press(*delegate->panelController());
    EXPECT_TRUE(waitUntil([&] { return moved.requestCount() > before; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return player.isPlaying(); }, 10s));
    EXPECT_FALSE(player.hasFailed());
    EXPECT_EQ(player.currentChannel()->streamURL, moved.url("/moved.mp3"));
  }
}

// Each opening of the output menu asks the sound server for its outputs once
// (a look that holds the main thread), and ticks where the sound plays from
// that one answer: the choice while it plays there, the default output as
// "System default", another listed output where a mixer put it.
TEST_F(AppDelegateTest, theOutputMenuAsksTheSoundServerOncePerOpeningAndTicksWhereTheSoundPlays) {
  outputs = {{"Speakers", kSpeakers, true}, {"Headset", kHeadset, false}};
  struct Case {
    const char* what;
    QString chosen;
    std::string playsOn;
    const char* ticked;
  };
  const Case cases[] = {
      {"system default, playing on the default output", QString(), kSpeakers, "System default"},
      {"headset, playing there", QString::fromStdString(kHeadset), kHeadset, "Headset"},
      {"headset, moved to the default output by a mixer", QString::fromStdString(kHeadset), kSpeakers,
       "System default"},
      {"system default, moved to the headset by a mixer", QString(), kHeadset, "Headset"},
      {"system default, on an output the menu does not list", QString(), "pulsesink device=\"hdmi\"", "System default"},
      {"headset, nothing playing yet", QString::fromStdString(kHeadset), "", "Headset"},
  };
  auto delegate = launchWithOutputs();
  Channel hls = testing::makeChannel("se_p1", "P1", "http://127.0.0.1:1/p1.m3u8");
  hls.isHLS = true;
  delegate->audioPlayer().play(hls, testing::kSweden);
  ASSERT_EQ(env.mediaPlayers.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outputChoice.choose(c.chosen, QString());
    env.mediaPlayers.back()->playsOn = c.playsOn;
    const int before = outputLooks;
    const auto entries = openOutputMenu(*delegate);
    delegate->panelController()->outputMenu()->hide();
    EXPECT_EQ(outputLooks - before, 1);
    std::vector<std::string> expected{"System default", "Speakers", "Headset"};
    for (std::string& entry : expected)
      if (entry == c.ticked) entry = "*" + entry;
    EXPECT_EQ(entries, expected);
  }
}

// The listener picks another output while listening 30 s back in the
// recording, playing or paused: the sound moves there where it is (the same
// media player and recording, place and state) and the history gains no
// second tune-in. A channel that failed is started again, on the new output.
TEST_F(AppDelegateTest, pickingAnotherOutputMovesTheSoundWhereItIsAndAddsNoHistory) {
  platform::testing::LoopbackHttpServer live([](platform::testing::LoopbackHttpServer::Connection& connection) {
    if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
    while (connection.write("x") && connection.sleepUntil(std::chrono::steady_clock::now() + 100ms)) {
    }
  });
  outputs = {{"Speakers", kSpeakers, true}, {"Headset", kHeadset, false}};
  auto delegate = launchWithOutputs();
  AudioPlayer& player = delegate->audioPlayer();
  const Channel channel = testing::makeChannel("se_live", "Live", live.url("/live.mp3"));
  player.play(channel, testing::kSweden);
  ASSERT_TRUE(waitUntil([&] { return player.isPlaying(); }, 5s));
  // The first poll's answer: the song row after the tune-in, and the panel's second line.
  const NowPlayingInfo song{"Song", "Artist", std::nullopt, "se_live", std::nullopt};
  delegate->applyMetadata(song, channel, testing::kSweden);
  const auto songShown = [&] {
    QCoreApplication::processEvents();  // the panel takes records on its own turn
    return delegate->panelController()->currentMetadata() == std::optional(song);
  };
  ASSERT_TRUE(songShown());
  platform::FakeMediaPlayer& media = *env.mediaPlayers.back();
  const StreamBuffer* recording = player.streamBuffer();
  media.seekable = {{0, 62.0}};
  media.itemDuration = 62.0;
  media.time = 32.0;  // 30 s back
  const std::vector<std::string> listened{"se_live:", "se_live:Song"};
  ASSERT_EQ(history, listened);

  struct Step {
    const char* what;
    bool paused;
    QString pick;
    std::string movedTo;
  };
  const Step steps[] = {
      {"playing, to the headset", false, QStringLiteral("Headset"), kHeadset},
      {"paused, back to the system default", true, QStringLiteral("System default"), ""},
      {"paused, to the headset", true, QStringLiteral("Headset"), kHeadset},
      {"playing, back to the system default", false, QStringLiteral("System default"), ""},
  };
  std::vector<std::string> moves;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.paused)
      player.pause();
    else
      player.resume();
    pickOutput(*delegate, step.pick);
    moves.push_back(step.movedTo);
    EXPECT_EQ(outputChoice.current().toStdString(), step.movedTo);
    EXPECT_EQ(history, listened);
    EXPECT_TRUE(songShown()) << "the song line stays";
    EXPECT_EQ(player.streamBuffer(), recording);
    ASSERT_EQ(env.mediaPlayers.size(), 1u) << "a new media player starts from the address";
    EXPECT_EQ(media.items.size(), 1u);
    EXPECT_EQ(media.outputs, moves);
    EXPECT_EQ(media.time, 32.0);
    EXPECT_EQ(media.rate(), step.paused ? 0.0 : 1.0);
    EXPECT_EQ(env.nowPlaying.playbackState(), step.paused ? platform::NowPlayingCenter::PlaybackState::Paused
                                                          : platform::NowPlayingCenter::PlaybackState::Playing);
  }

  // A channel that cannot play is tried again from its address.
  player.play(testing::makeChannel("se_dead", "Dead", "http://127.0.0.1:1/dead.mp3"), testing::kSweden);
  ASSERT_TRUE(waitUntil([&] { return player.hasFailed(); }, 30s));
  const std::size_t made = env.mediaPlayers.size();
  pickOutput(*delegate, QStringLiteral("Headset"));
  EXPECT_FALSE(player.hasFailed());
  EXPECT_EQ(env.mediaPlayers.size(), made + 1);
  EXPECT_EQ(player.currentChannel()->id, "se_dead");
}

// What a now-playing record reaches, real but for the poll and the clocks:
// the history in a database of its own, the song notifications over a
// recording notification center, and Last.fm on a loopback web service with
// an account connected. The poll's answers and the passing of time (the
// scrobble's 60 s) are the test's to give; the channel plays a live loopback
// stream through the real player, on fake media players.
class HeardSongsTest : public AppDelegateTest {
 protected:
  enum class Turn { none, pause, stop, fail, wait, change };

  void SetUp() override {
    AppDelegateTest::SetUp();
    if (IsSkipped()) return;
    env.defaults.setBool(QStringLiteral("notificationsEnabled"), true);
    env.server.setReply("/2.0/", 200, R"({"scrobbles":{}})");
    ASSERT_TRUE(keychainStore.set("session-key-1", LastFMScrobbler::sessionKeyKeychain));
  }

  // A delegate over services of its own (a new history, notification throttle
  // and last scrobbled song), launched, playing the live channel.
  std::unique_ptr<AppDelegate> launchPlaying() {
    auto delegate = launch(kLive);
    EXPECT_TRUE(waitUntil([&] { return delegate->audioPlayer().isPlaying(); }, 10s));
    return delegate;
  }

  // The same, with `channel` just started.
  std::unique_ptr<AppDelegate> launch(const Channel& channel) {
    ++launches;
    historyStore = std::make_unique<HistoryStore>(
        env.dir.filePath(QStringLiteral("history-%1.db").arg(launches)).toStdString(), [this] { return wallClock; });
    notificationCenter.requests.clear();
    notifications = std::make_unique<NotificationManager>(notificationCenter, env.defaults, [this] {
      return std::chrono::steady_clock::time_point(wallClock.time_since_epoch());
    });
    env.defaults.remove(QStringLiteral("lastScrobbledKey"));
    lastfmCalls = 0;
    lastfmBefore = env.server.requestCount("/2.0/");
    scheduled.clear();
    poll = nullptr;

    auto deps = makeDelegateDependencies();
    deps.dispatch.defaults = &env.defaults;
    deps.dispatch.logHistory = [this](const Channel& channel, const Country& country, const std::string& metadata) {
      historyStore->log(channel, country, metadata);
    };
    deps.dispatch.startPolling = [this](const Channel&, double, NowPlayingDispatch::RecordCallback callback) {
      poll = std::move(callback);
    };
    deps.dispatch.notify = [this](const NowPlayingInfo& info, const Channel& channel, const Country& country) {
      notifications->handleMetadataUpdate(info, channel, country);
    };
    deps.dispatch.updateNowPlaying = [this](const QString& artist, const QString& title) {
      ++lastfmCalls;
      lastfm.updateNowPlaying(artist, title);
    };
    deps.dispatch.scrobble = [this](const QString& artist, const QString& title,
                                    std::chrono::system_clock::time_point at) {
      ++lastfmCalls;
      lastfm.scrobble(artist, title, at);
    };
    deps.dispatch.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
      scheduled.emplace_back(wallClock + delay, std::move(work));
    };
    deps.dispatch.now = [this] { return wallClock; };
    auto delegate = std::make_unique<AppDelegate>(std::move(deps));
    delegate->applicationDidFinishLaunching();
    delegate->panelController()->loadPanelIfNeeded();
    delegate->audioPlayer().play(channel, testing::kSweden);
    return delegate;
  }

  // The listener (or the stream) turns the channel's state.
  void turn(AppDelegate& delegate, Turn what) {
    AudioPlayer& player = delegate.audioPlayer();
    switch (what) {
      case Turn::none:
        return;
      case Turn::pause:
        player.pause();
        return;
      case Turn::stop:
        env.commands.send(platform::RemoteCommandCenter::Command::Stop);
        return;
      case Turn::fail:
        env.mediaPlayers.back()->setStatus(platform::MediaPlayer::Status::Failed);
        ASSERT_TRUE(player.hasFailed());
        return;
      case Turn::wait: {
        // Playback at the newest recorded data waits for the margin to be recorded again.
        platform::FakeMediaPlayer& media = *env.mediaPlayers.back();
        media.time = 20.0;
        media.itemDuration = 20.05;
        ASSERT_TRUE(waitUntil([&] { return player.isBuffering(); }, 10s));
        return;
      }
      case Turn::change: {
        Channel other = testing::makeChannel("se_other", "Other", "http://127.0.0.1:1/other.m3u8");
        other.isHLS = true;
        player.play(other, testing::kSweden);
        return;
      }
    }
  }

  // The wall clock moves on; delayed work runs when it falls due, the clock then at its time.
  void passTime(std::chrono::seconds by) {
    const auto until = wallClock + by;
    for (;;) {
      const auto next = std::min_element(scheduled.begin(), scheduled.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
      if (next == scheduled.end() || next->first > until) break;
      wallClock = next->first;
      auto work = std::move(next->second);
      scheduled.erase(next);
      work();
    }
    wallClock = until;
  }

  // The history, oldest first: channel, the song ("" for a tune-in) and the seconds of its date after the start.
  std::vector<std::string> historyRows() {
    std::vector<std::string> rows;
    for (const HistoryEntry& entry : historyStore->entries(500)) {
      const auto after = std::chrono::duration_cast<std::chrono::seconds>(entry.date - kStart).count();
      rows.insert(rows.begin(), entry.channelId + ":" + entry.metadata + "@" + std::to_string(after));
    }
    return rows;
  }

  std::vector<std::string> notified() const {
    std::vector<std::string> bodies;
    for (const auto& request : notificationCenter.requests) bodies.push_back(request.content.body.toStdString());
    return bodies;
  }

  // What the loopback Last.fm received since the launch, in order of the
  // method: a report and the seconds of a scrobble's time after the start.
  std::vector<std::string> lastfmReceived() {
    EXPECT_TRUE(waitUntil([&] { return env.server.requestCount("/2.0/") - lastfmBefore >= lastfmCalls; }));
    std::vector<std::string> received;
    int seen = 0;
    for (const auto& request : env.server.requests()) {
      if (request.path() != "/2.0/" || seen++ < lastfmBefore) continue;
      const QUrlQuery form(QString::fromUtf8(request.body));
      const auto field = [&](const char* name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
      };
      std::string line = field("method") + " " + field("artist") + " - " + field("track");
      if (form.hasQueryItem(QStringLiteral("timestamp"))) {
        const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(std::stoll(field("timestamp"))));
        line += " @" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at - kStart).count());
      }
      received.push_back(line);
    }
    std::sort(received.begin(), received.end());
    return received;
  }

  bool panelShows(AppDelegate& delegate, const NowPlayingInfo& info) {
    QCoreApplication::processEvents();  // the panel takes records on its own turn
    return delegate.panelController()->currentMetadata() == std::optional(info);
  }

  static constexpr std::chrono::system_clock::time_point kStart{std::chrono::seconds(1'700'000'000)};
  platform::testing::LoopbackHttpServer live{endlessStream};
  const Channel kLive = testing::makeChannel("se_live", "Live", live.url("/live.mp3"));
  const NowPlayingInfo kSong{"Song", "Band", std::nullopt, "se_live", std::nullopt};
  std::chrono::system_clock::time_point wallClock = kStart;
  int launches = 0;
  std::unique_ptr<HistoryStore> historyStore;
  platform::testing::RecordingNotificationCenter notificationCenter;
  std::unique_ptr<NotificationManager> notifications;
  platform::testing::InMemoryKeychain keychain;
  KeychainStore keychainStore{keychain, env.defaults};
  platform::testing::RecordingUrlOpener opener;
  LastFMScrobbler lastfm{
      {env.server.url(QStringLiteral("/2.0/")), env.server.url(QStringLiteral("/api/auth/")),
       QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("fedcba9876543210fedcba9876543210")},
      env.http,
      keychainStore,
      env.defaults,
      opener};
  int lastfmCalls = 0;
  int lastfmBefore = 0;
  std::vector<std::pair<std::chrono::system_clock::time_point, std::function<void()>>> scheduled;
  NowPlayingDispatch::RecordCallback poll;
};

// A song goes to the history, the notifications and Last.fm only while its
// channel sounds (playing, or in a wait announced as buffering), and its
// scrobble only when the channel still sounds when the 60 s are over. The
// panel shows what is on air whatever plays.
TEST_F(HeardSongsTest, aSongIsRecordedAnnouncedAndScrobbledOnlyWhileItsChannelSounds) {
  struct Case {
    const char* what;
    Turn beforeTheSong;      // the channel's state when the poll brings the song
    Turn beforeTheScrobble;  // what happens within the 60 s after it
    bool heard;
    bool scrobbled;
  };
  const Case cases[] = {
      {"playing throughout", Turn::none, Turn::none, true, true},
      {"paused", Turn::pause, Turn::none, false, false},
      {"stopped", Turn::stop, Turn::none, false, false},
      {"failed", Turn::fail, Turn::none, false, false},
      {"waiting, shown as buffering", Turn::wait, Turn::none, true, true},
      {"paused before the 60 s are over", Turn::none, Turn::pause, true, false},
      {"stopped before the 60 s are over", Turn::none, Turn::stop, true, false},
      {"failed before the 60 s are over", Turn::none, Turn::fail, true, false},
      {"another channel before the 60 s are over", Turn::none, Turn::change, true, false},
      {"a wait before the 60 s are over", Turn::none, Turn::wait, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wallClock = kStart;
    auto delegate = launchPlaying();
    ASSERT_TRUE(poll);
    turn(*delegate, c.beforeTheSong);
    passTime(2s);
    poll(kSong);
    EXPECT_TRUE(panelShows(*delegate, kSong));
    passTime(28s);
    turn(*delegate, c.beforeTheScrobble);
    passTime(40s);

    std::vector<std::string> history{"se_live:@0"};
    if (c.heard) history.push_back("se_live:Song@2");
    if (c.beforeTheScrobble == Turn::change) history.push_back("se_other:@30");
    EXPECT_EQ(historyRows(), history);
    EXPECT_EQ(notified(), c.heard ? std::vector<std::string>{"Song"} : std::vector<std::string>{});
    std::vector<std::string> lastfmGot;
    if (c.scrobbled) lastfmGot.push_back("track.scrobble Band - Song @62");
    if (c.heard) lastfmGot.push_back("track.updateNowPlaying Band - Song");
    EXPECT_EQ(lastfmReceived(), lastfmGot);
  }
}

// A song on air while the channel is silent is recorded from when the
// listener hears it, not backdated: at the resume its history row is dated,
// it is announced and reported, and its scrobble counts 60 s from there. A
// song whose scrobble a pause dropped is scrobbled once heard for 60 s again.
TEST_F(HeardSongsTest, aSongOnAirWhileSilentIsRecordedFromWhenItIsHeard) {
  {
    SCOPED_TRACE("on air while paused");
    wallClock = kStart;
    auto delegate = launchPlaying();
    delegate->audioPlayer().pause();
    passTime(10s);
    poll(kSong);
    passTime(80s);
    EXPECT_EQ(historyRows(), std::vector<std::string>{"se_live:@0"});
    delegate->audioPlayer().resume();
    EXPECT_EQ(historyRows(), (std::vector<std::string>{"se_live:@0", "se_live:Song@90"}));
    EXPECT_EQ(notified(), std::vector<std::string>{"Song"});
    passTime(60s);
    EXPECT_EQ(lastfmReceived(),
              (std::vector<std::string>{"track.scrobble Band - Song @150", "track.updateNowPlaying Band - Song"}));
  }
  {
    SCOPED_TRACE("paused within the 60 s and resumed");
    wallClock = kStart;
    auto delegate = launchPlaying();
    poll(kSong);
    passTime(30s);
    delegate->audioPlayer().pause();
    passTime(10s);
    delegate->audioPlayer().resume();
    passTime(59s);
    EXPECT_EQ(lastfmReceived(),
              (std::vector<std::string>{"track.updateNowPlaying Band - Song", "track.updateNowPlaying Band - Song"}));
    passTime(1s);
    EXPECT_EQ(historyRows(), (std::vector<std::string>{"se_live:@0", "se_live:Song@0"}));
    EXPECT_EQ(notified(), std::vector<std::string>{"Song"});
    EXPECT_EQ(lastfmReceived(),
              (std::vector<std::string>{"track.scrobble Band - Song @100", "track.updateNowPlaying Band - Song",
                                        "track.updateNowPlaying Band - Song"}));
  }
}

// The first cast pauses the channel here and the listener hears it on the
// device: a song on air there is recorded and scrobbled as one heard here,
// a song heard here goes on being heard there (the hand-over drops nothing
// and says nothing twice), and its scrobble is dropped when the last device
// stops before the 60 s.
TEST_F(HeardSongsTest, aSongHeardOnACastDeviceIsRecordedAsOneHeardHere) {
  struct Case {
    const char* what;
    bool heardHereFirst;  // the song comes at 2 s and the cast at 10 s, else the cast first
    bool untickedWithinTheMinute;
  };
  const Case cases[] = {
      {"cast throughout", false, false},
      {"heard here, then cast", true, false},
      {"unticked before the 60 s are over", false, true},
  };
  testing::ScriptedCastReceiver receiver(testing::quietReceiver());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wallClock = kStart;
    auto delegate = launchPlaying();
    RadioPanelController& panel = *delegate->panelController();
    ASSERT_TRUE(waitUntil([&] { return env.cast.browserStarts() == 1; }));
    panel.showCastMenu();
    env.cast.found(testing::device("speaker", "Speaker", receiver.port()));
    ASSERT_TRUE(waitUntil([&] { return panel.castPopoverViewController()->rows().size() == 1; }));
    CastDeviceRow* row = panel.castPopoverViewController()->rows().front();
    const auto cast = [&] {
      row->checkbox()->click();
      ASSERT_TRUE(waitUntil([&] { return env.cast.manager.volumes().count("speaker") != 0; })) << "the device plays";
      EXPECT_FALSE(delegate->audioPlayer().isPlaying()) << "the first cast takes over";
    };

    if (!c.heardHereFirst) cast();
    passTime(2s);
    poll(kSong);
    passTime(8s);
    if (c.heardHereFirst) cast();
    passTime(20s);
    if (c.untickedWithinTheMinute) {
      row->checkbox()->click();
      ASSERT_TRUE(waitUntil([&] { return env.cast.manager.castingTo().empty(); }));
    }
    passTime(40s);

    EXPECT_EQ(historyRows(), (std::vector<std::string>{"se_live:@0", "se_live:Song@2"}));
    EXPECT_EQ(notified(), std::vector<std::string>{"Song"});
    std::vector<std::string> lastfmGot;
    if (!c.untickedWithinTheMinute) lastfmGot.push_back("track.scrobble Band - Song @62");
    lastfmGot.push_back("track.updateNowPlaying Band - Song");
    EXPECT_EQ(lastfmReceived(), lastfmGot);

    if (!c.untickedWithinTheMinute) row->checkbox()->click();
    ASSERT_TRUE(waitUntil([&] { return testing::allConnectionsClosed(receiver) && !env.cast.manager.isBusy(); }));
    panel.castPopover()->hide();
    env.cast.lost("speaker");
  }
}

// Until its first sound reaches the output a channel waits, shown as
// "Buffering…" in the bar and Paused to the desktop: a song on air counts as
// heard only from that sound on, dated from then, and one on a station that
// never sends is not heard at all; its failure is all that shows. Through the
// real player on a silent sink, by both roads (the buffer's, and HLS played
// directly); the station answers, then holds its sound back until released,
// or for good.
TEST_F(HeardSongsTest, aSongCountsAsHeardOnlyFromItsChannelsFirstSound) {
  using platform::testing::TestMedia;
  using State = platform::NowPlayingCenter::PlaybackState;
  const std::string tone = env.dir.filePath(QStringLiteral("tone.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeMp3(tone, 10.0));
  platform::testing::LoopbackRadioServer station(TestMedia::readFile(tone), TestMedia::kBitRate);
  const std::string segments = env.dir.filePath(QStringLiteral("hls")).toStdString();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(segments)));
  ASSERT_TRUE(TestMedia::makeHlsSegments(segments, 30.0, 2));
  platform::testing::LoopbackHlsServer hlsStation(segments, 3);
  const NowPlayingInfo song{"Song", "Band", std::nullopt, "se_held", std::nullopt};
  makeMediaPlayer = [] { return std::make_unique<platform::GstMediaPlayer>("fakesink sync=true"); };
  struct Case {
    const char* what;
    bool hls;
    bool sends;  // after the song came, 10 s into the wait
  };
  const Case cases[] = {
      {"a station slow to send its first sound", false, true},
      {"a station that never sends", false, false},
      {"an HLS stream slow to send its start", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wallClock = kStart;
    Channel held = testing::makeChannel("se_held", "Held", c.hls ? hlsStation.playlistUrl() : station.streamUrl());
    held.isHLS = c.hls;
    station.hold();
    hlsStation.hold();
    auto delegate = launch(held);
    AudioPlayer& player = delegate->audioPlayer();
    QLabel& line = *delegate->panelController()->nowPlayingProgramLabel();
    ASSERT_TRUE(waitUntil([&] { return player.player() != nullptr && player.player()->rate() > 0; }, 10s))
        << "the player was told to play";
    passTime(2s);
    poll(song);
    EXPECT_TRUE(panelShows(*delegate, song));
    EXPECT_EQ(line.text(), Strings::localized("channel_buffering"));
    EXPECT_EQ(env.nowPlaying.playbackState(), State::Paused);
    passTime(8s);
    EXPECT_EQ(historyRows(), std::vector<std::string>{"se_held:@0"});
    EXPECT_EQ(notified(), std::vector<std::string>{});
    EXPECT_EQ(lastfmReceived(), std::vector<std::string>{});

    if (c.sends) {
      station.release();
      hlsStation.release();
      ASSERT_TRUE(waitUntil([&] { return player.isPlaying(); }, 20s)) << "the sound never started";
      EXPECT_EQ(line.text(), QStringLiteral("Band \u2014 Song"));
      EXPECT_EQ(env.nowPlaying.playbackState(), State::Playing);
    } else {
      ASSERT_TRUE(waitUntil([&] { return player.hasFailed(); }, 30s));
      EXPECT_EQ(line.text(), Strings::localized("channel_failed"));
    }
    passTime(60s);
    EXPECT_EQ(historyRows(), c.sends ? (std::vector<std::string>{"se_held:@0", "se_held:Song@10"})
                                     : std::vector<std::string>{"se_held:@0"});
    EXPECT_EQ(notified(), c.sends ? std::vector<std::string>{"Song"} : std::vector<std::string>{});
    EXPECT_EQ(lastfmReceived(), c.sends ? (std::vector<std::string>{"track.scrobble Band - Song @70",
                                                                    "track.updateNowPlaying Band - Song"})
                                        : std::vector<std::string>{});
  }
}

// An environment variable set for a test's span.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (saved_.isNull())
      qunsetenv(name_);
    else
      qputenv(name_, saved_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  QByteArray saved_;
};

// The first loud block heard from `from` on that the next loud one confirms (of
// the same second or the one after): the block where sound starts has a click
// in it that can stand for any second.
std::optional<platform::testing::HeardSeconds::Block> firstSteady(const platform::testing::HeardSeconds& heard,
                                                                  std::chrono::steady_clock::time_point from) {
  const auto loud = heard.loudSince(from);
  const int period = platform::testing::TestMedia::kSecondTonePeriod;
  for (std::size_t i = 0; i + 1 < loud.size(); ++i) {
    if (loud[i + 1].second == loud[i].second || loud[i + 1].second == (loud[i].second + 1) % period) return loud[i];
  }
  return std::nullopt;
}

// Heard through a sound server of the test's own with two outputs, as the
// listener meets it: 15 s into a recording that runs 25 s ahead, a pick from
// the output menu moves the sound to the other output at the second it was
// at, playing or paused, and a skip back then still reaches 15 s back into
// the same recording. The history keeps its one tune-in.
TEST_F(AppDelegateTest, aPickedOutputPlaysTheRecordingOnThereFromTheSameSecond) {
  using platform::testing::HeardSeconds;
  using platform::testing::SoundServer;
  using platform::testing::TestMedia;
  using Clock = std::chrono::steady_clock;
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  SoundServer server(env.dir.filePath(QStringLiteral("sound-server")));
  ASSERT_TRUE(server.up());
  // The test's server as the desktop's: the output list and the default output reach it.
  const ScopedEnvironment desktop("PULSE_SERVER", server.address().toUtf8());
  const ScopedEnvironment systemDefault("DRIFTDIAL_AUDIO_SINK", "pulsesink");
  ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(SoundServer::kSink)}));
  ASSERT_TRUE(server.pactl(
      {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=second")}));
  const std::string address = server.address().toStdString();
  HeardSeconds onDefault(SoundServer::monitorSource().toStdString(), address);
  HeardSeconds onSecond("second.monitor", address);
  ASSERT_TRUE(onDefault.running() && onSecond.running());

  const std::string mp3 = env.dir.filePath(QStringLiteral("seconds.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeSecondsMp3(mp3, 150));
  constexpr double kBytesPerSecond = TestMedia::kBitRate / 8.0;
  // 40 s at once, as a station's burst on connect: room to listen behind the newest data.
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), TestMedia::kBitRate,
                                               static_cast<std::size_t>(40 * kBytesPerSecond));
  auto deps = makeDelegateDependencies();
  deps.makePlayer = [this] {
    return env.makePlayer([this] {
      return outputChoice.makePlayer(
          [](const QString& sink) { return std::make_unique<platform::GstMediaPlayer>(sink.toStdString()); });
    });
  };
  deps.outputChoice = &outputChoice;
  deps.listOutputs = [] { return platform::audioOutputDevices(); };
  AppDelegate delegate(std::move(deps));
  delegate.applicationDidFinishLaunching();
  delegate.panelController()->loadPanelIfNeeded();
  AudioPlayer& player = delegate.audioPlayer();
  const auto position = [&] { return player.player() != nullptr ? player.player()->currentTime() : 0.0; };
  // The first sound `where` plays from `from` on is of the second `at` (within half a second).
  const auto heardAt = [&](const HeardSeconds& where, Clock::time_point from, double at) -> ::testing::AssertionResult {
    std::optional<HeardSeconds::Block> first;
    waitUntil([&] { return (first = firstSteady(where, from)).has_value(); }, 20s);
    if (!first) return ::testing::AssertionFailure() << "nothing heard, the player at " << position() << " s";
    const int period = TestMedia::kSecondTonePeriod;
    const int low = static_cast<int>(std::floor(at - 0.5)) % period;
    const int high = static_cast<int>(std::floor(at + 0.5)) % period;
    if (first->second != low && first->second != high)
      return ::testing::AssertionFailure() << "heard second " << first->second << " for " << at << " s";
    return ::testing::AssertionSuccess();
  };
  const auto playsOn = [&](double from) { return waitUntil([&] { return position() > from + 1.0; }, 20s); };

  player.play(testing::makeChannel("se_seconds", "Seconds", radio.streamUrl()), testing::kSweden);
  ASSERT_TRUE(heardAt(onDefault, Clock::now(), 0.0));
  ASSERT_TRUE(playsOn(0.0));
  player.skip(15);
  ASSERT_TRUE(playsOn(15.0)) << position();

  // Playing: to the second output.
  double at = position();
  auto picked = Clock::now();
  pickOutput(delegate, QString::fromStdString(platform::describeOutput("pulsesink", "second")));
  EXPECT_TRUE(heardAt(onSecond, picked, at));
  EXPECT_TRUE(playsOn(at));
  EXPECT_TRUE(onDefault.loudSince(picked + 1s).empty()) << "heard on the output left";

  // Paused: back to the system default, heard there from the same second once resumed.
  player.pause();
  at = position();
  picked = Clock::now();
  pickOutput(delegate, QStringLiteral("System default"));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.player()->rate(), 0.0);
  EXPECT_EQ(env.nowPlaying.playbackState(), platform::NowPlayingCenter::PlaybackState::Paused);
  EXPECT_NEAR(position(), at, 0.5);
  const auto resumed = Clock::now();
  player.resume();
  EXPECT_TRUE(heardAt(onDefault, resumed, at));
  EXPECT_TRUE(playsOn(at));
  EXPECT_TRUE(onSecond.loudSince(picked + 1s).empty()) << "heard on the output left";

  // The recording is the same one: 15 s back is still there.
  at = position();
  const auto skipped = Clock::now();
  player.skip(-15);
  EXPECT_NEAR(position(), at - 15.0, 0.5);
  EXPECT_TRUE(heardAt(onDefault, skipped, at - 15.0));
  EXPECT_EQ(history, std::vector<std::string>{"se_seconds:"});
}

}  // namespace
}  // namespace driftdial
