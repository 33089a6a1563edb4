#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <string>
#include <vector>

#include "Driftdial/App/AppDelegate.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "DriftdialCore/Library/ChannelList.hpp"
#include "Panel/PanelTestEnvironment.hpp"
#include "Services/CapturedOutput.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace driftdial {
namespace {

using platform::testing::waitUntil;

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
      return env.makePlayer();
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
};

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

}  // namespace
}  // namespace driftdial
