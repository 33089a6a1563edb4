/*
 * Checks how the menu manager lays out and drives its status-item menu, using fake players, fake
 * hot keys and a scripted app from ShellHarness. Each test calls start, which sets the channels
 * the scripted app returns, builds a fresh RecordingManager and starts it; the helpers then read
 * the menu as text lines through describe and trigger items by text prefix. Effects are checked on
 * the menu itself, the status title, stored defaults, the player, the usage events the loopback
 * server received and the hooks RecordingManager records.
 */
#include "WrenlightCore/Shell/WrenlightManager.hpp"

#include "Platform/HotKeys/GlobalHotKeys.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"
#include "WrenlightCore/Shell/UpdaterController.hpp"
#include "ShellTestSupport.hpp"

#include <gtest/gtest.h>

#include <QFile>

namespace wrenlight {
namespace {

using testing::describe;
using testing::findItem;
using testing::findSubmenu;
using testing::RecordingManager;
using testing::ScriptedChannel;
using Sections = std::vector<MenuSection<ScriptedChannel>>;

// The display name is the upper-cased id, so "c7" shows as "C7"; each id gets its own loopback
// URL.
ScriptedChannel channel(const QString& id) {
  return {id, id.toUpper(), QUrl(QStringLiteral("http://127.0.0.1:9/%1").arg(id))};
}
std::vector<ScriptedChannel> channels(std::initializer_list<const char*> ids) {
  std::vector<ScriptedChannel> list;
  for (const char* id : ids) list.push_back(channel(QString::fromLatin1(id)));
  return list;
}

// What follows the custom item once channels load: a separator, the login toggle, the shortcuts
// submenu, a separator and quit.
const QStringList kFixedItems{QStringLiteral("---"), QStringLiteral("launch_at_login"), QStringLiteral("shortcuts >"),
                              QStringLiteral("---"), QStringLiteral("quit")};

// Counts calls so a test can see the menu item reached the controller.
struct CheckCountingUpdater final : UpdaterController {
  int checks = 0;
  void checkForUpdates() override { ++checks; }
};

class WrenlightManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widgets application";
    shell = std::make_unique<testing::ShellHarness>();
  }

  // nullopt makes the scripted fetch yield no list, the failed-load path; assigning the new
  // manager destroys the previous one, so a test may call start several times.
  RecordingManager& start(std::optional<std::vector<ScriptedChannel>> list) {
    shell->app.script->channels = std::move(list);
    manager = std::make_unique<RecordingManager>(shell->statusItem, shell->app, shell->services());
    manager->start();
    return *manager;
  }
  QMenu& menu() { return *shell->statusItem.menu(); }
  // The menu down to the custom item.
  QStringList channelPart() {
    QStringList lines = describe(menu());
    // With no Custom item, as in the error menu, indexOf gives -1 and mid returns the whole list.
    return lines.mid(0, lines.indexOf(QStringLiteral("Custom")));
  }
  void trigger(QMenu& in, const QString& prefix) {
    QAction* item = findItem(in, prefix);
    // The failure message lists the searched menu joined by '|'; a failed ASSERT only returns from
    // this helper.
    ASSERT_TRUE(item) << prefix.toStdString() << " in " << describe(in).join(u'|').toStdString();
    item->trigger();
  }
  QMenu& slotMenu(int slot) {
    QMenu* shortcuts = findSubmenu(menu(), QStringLiteral("shortcuts"));
    // Slots are zero-based here but labelled from 1: slot 3 is found under the "⌃⌥4: " prefix.
    QMenu* found = shortcuts ? findSubmenu(*shortcuts, QStringLiteral("⌃⌥%1: ").arg(slot + 1)) : nullptr;
    EXPECT_TRUE(found);
    return *found;
  }

  std::unique_ptr<testing::ShellHarness> shell;
  std::unique_ptr<RecordingManager> manager;
};

TEST_F(WrenlightManagerTest, emptyListLeavesOnlyTheCustomAndFixedItems) {
  start(std::vector<ScriptedChannel>{});
  // With no channels, only the custom and fixed items appear.
  EXPECT_EQ(describe(menu()), QStringList{QStringLiteral("Custom")} + kFixedItems);
  QMenu* shortcuts = findSubmenu(menu(), QStringLiteral("shortcuts"));
  ASSERT_TRUE(shortcuts);
  // Five slots follow the activation item, each showing shortcut_none while unassigned.
  EXPECT_EQ(describe(*shortcuts),
            (QStringList{QStringLiteral("activation_shortcut: shortcut_none >"), QStringLiteral("---"),
                         QStringLiteral("⌃⌥1: shortcut_none >"), QStringLiteral("⌃⌥2: shortcut_none >"),
                         QStringLiteral("⌃⌥3: shortcut_none >"), QStringLiteral("⌃⌥4: shortcut_none >"),
                         QStringLiteral("⌃⌥5: shortcut_none >")}));
  // An unassigned slot checks shortcut_none, and with no channels nothing follows its separator.
  EXPECT_EQ(describe(slotMenu(0)), (QStringList{QStringLiteral("* shortcut_none"), QStringLiteral("---")}));
  // With no stored activation combination there is nothing to clear, so only set_shortcut is
  // offered.
  EXPECT_EQ(describe(*findSubmenu(*shortcuts, QStringLiteral("activation_shortcut"))),
            QStringList{QStringLiteral("set_shortcut")});

  // An update controller adds its item before the last separator.
  CheckCountingUpdater updater;
  manager->setUpdaterController(&updater);
  // Rebuilt so the newly set controller's item appears.
  manager->rebuildMenu();
  // mid(3) skips Custom, the first separator and launch_at_login.
  EXPECT_EQ(describe(menu()).mid(3), (QStringList{QStringLiteral("shortcuts >"), QStringLiteral("check_for_updates"),
                                                  QStringLiteral("---"), QStringLiteral("quit")}));
  trigger(menu(), QStringLiteral("check_for_updates"));
  EXPECT_EQ(updater.checks, 1);
  // Of the top-level items, quit alone may carry a key sequence.
  for (QAction* item : menu().actions()) {
    const bool mayHaveKey = item->text() == QStringLiteral("quit");
    EXPECT_EQ(!item->shortcut().isEmpty(), mayHaveKey) << item->text().toStdString();
  }
}

TEST_F(WrenlightManagerTest, sectionsBecomeItemsSeparatorsAndSubmenus) {
  const auto a = channel(QStringLiteral("a"));
  const auto b = channel(QStringLiteral("b"));
  const auto c = channel(QStringLiteral("c"));
  // Untitled sections go inline with a separator between them, titled ones become submenus even
  // when empty, an empty untitled section after another leaves a trailing separator, and '&' in a
  // title is doubled so Qt shows it instead of taking it as a mnemonic.
  const struct {
    const char* what;
    Sections sections;
    QStringList expected;
  } cases[] = {
      {"two untitled", {{std::nullopt, {a}}, {std::nullopt, {b, c}}}, {"A", "---", "B", "C"}},
      {"titled", {{QStringLiteral("X"), {a, b}}}, {"X >"}},
      {"titled then untitled", {{QStringLiteral("X"), {a}}, {std::nullopt, {b}}}, {"X >", "B"}},
      {"untitled empty, last", {{std::nullopt, {a}}, {std::nullopt, {}}}, {"A", "---"}},
      {"untitled empty alone", {{std::nullopt, {}}}, {}},
      {"titled empty", {{QStringLiteral("Y"), {}}}, {"Y >"}},
      {"R&B title", {{QStringLiteral("R&B"), {a}}}, {"R&&B >"}},
  };
  for (const auto& c : cases) {
    // The callback ignores the loaded list, so each case's sections are used as given.
    shell->app.script->sections = [&](const std::vector<ScriptedChannel>&) { return c.sections; };
    start(channels({"a", "b", "c"}));
    EXPECT_EQ(channelPart(), c.expected) << c.what;
  }
  // After the loop the manager is the last case's, so the R&B submenu is looked up by its escaped
  // text.
  QMenu* x = findSubmenu(menu(), QStringLiteral("R&&B"));
  ASSERT_TRUE(x);
  EXPECT_EQ(describe(*x), QStringList{QStringLiteral("A")});
  // The flag belongs to this last manager only, since each start made a new one.
  EXPECT_TRUE(manager->decoratedItemsCarryTheirChannel);
}

TEST_F(WrenlightManagerTest, itemOfAChannelMissingFromTheListPlaysThatChannel) {
  // The section lists "x", which the loaded list lacks; the first channel is "a".
  shell->app.script->sections = [](const std::vector<ScriptedChannel>& list) {
    return Sections{{std::nullopt, list}, {QStringLiteral("More"), {channel(QStringLiteral("x"))}}};
  };
  start(channels({"a", "b"}));
  trigger(*findSubmenu(menu(), QStringLiteral("More")), QStringLiteral("X"));
  ASSERT_TRUE(manager->audioPlayer().currentChannel());
  EXPECT_EQ(manager->audioPlayer().currentChannel()->id(), QStringLiteral("x"));
  // The app was asked to resolve "x" exactly once.
  EXPECT_EQ(shell->app.script->resolutions, std::vector<QString>{QStringLiteral("x")});
  // The check mark follows the playing channel inside the submenu too.
  EXPECT_EQ(describe(*findSubmenu(menu(), QStringLiteral("More"))), QStringList{QStringLiteral("* X")});
}

TEST_F(WrenlightManagerTest, choosingTheCurrentChannelPausesAndResumesWithoutAUsageEvent) {
  start(channels({"a", "b"}));
  // No title before anything plays.
  EXPECT_EQ(shell->statusItem.title(), QString());

  trigger(menu(), QStringLiteral("A"));
  EXPECT_EQ(channelPart(), (QStringList{QStringLiteral("* A"), QStringLiteral("B")}));
  EXPECT_EQ(manager->menusAtStateChange.last(), describe(menu())) << "the hook runs after the rebuild";
  // The title is the channel's name after a leading space.
  EXPECT_EQ(shell->statusItem.title(), QStringLiteral(" A"));

  trigger(menu(), QStringLiteral("A"));
  EXPECT_FALSE(manager->audioPlayer().isPlaying());
  EXPECT_EQ(channelPart(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(shell->statusItem.title(), QStringLiteral(" A")) << "paused looks like playing";
  trigger(menu(), QStringLiteral("A"));
  EXPECT_TRUE(manager->audioPlayer().isPlaying());
  // Only one fake player was made, so the third choice resumed it.
  EXPECT_EQ(shell->players.size(), 1u) << "resumed, not restarted";

  trigger(menu(), QStringLiteral("B"));
  EXPECT_EQ(channelPart(), (QStringList{QStringLiteral("A"), QStringLiteral("* B")}));
  // Two events, for A and for B; pausing and resuming A sent none.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return shell->events.requests().size() == 2; }));
  EXPECT_EQ(shell->eventNames(), (QStringList{QStringLiteral("Channel Played"), QStringLiteral("Channel Played")}));
  // The last event names the channel by its display name, along with the app.
  EXPECT_TRUE(shell->events.requests().back().body.contains(R"("channel":"B")"));
  EXPECT_TRUE(shell->events.requests().back().body.contains(R"("app":"Test Radio")"));

  // The subclass's extra text follows a dash; an empty one adds nothing.
  const struct {
    std::optional<QString> extra;
    QString title;
  } titles[] = {{QStringLiteral("Morning"), QStringLiteral(" B — Morning")},
                {QString(), QStringLiteral(" B")},
                {std::nullopt, QStringLiteral(" B")}};
  // Each row sets the subclass's text and rebuilds; an empty string and nullopt give the same
  // title.
  for (const auto& t : titles) {
    manager->extraText = t.extra;
    manager->rebuildMenu();
    EXPECT_EQ(shell->statusItem.title(), t.title);
  }
}

TEST_F(WrenlightManagerTest, slotItemsAssignTheChannelTheyCarry) {
  std::vector<ScriptedChannel> list;
  for (int i = 0; i < 10; ++i) list.push_back(channel(QStringLiteral("c%1").arg(i)));
  start(list);
  QMenu& fourth = slotMenu(3);
  // Twelve lines: shortcut_none, a separator and the ten channels.
  EXPECT_EQ(describe(fourth).size(), 12);
  trigger(fourth, QStringLiteral("C7"));
  // Five slots are stored, empty where unassigned; c7 lands at index 3 for the fourth slot.
  EXPECT_EQ(shell->defaults.stringArray(HotkeySettingsKeys::hotkeyChannels),
            (QStringList{QString(), QString(), QString(), QStringLiteral("c7"), QString()}));
  EXPECT_TRUE(findItem(*findSubmenu(menu(), QStringLiteral("shortcuts")), QStringLiteral("⌃⌥4: C7")));
  EXPECT_EQ(describe(slotMenu(3)).mid(0, 2), (QStringList{QStringLiteral("shortcut_none"), QStringLiteral("---")}));
  // Index 9 is the 2 leading lines plus C7's position 7 in the list.
  EXPECT_EQ(describe(slotMenu(3)).at(9), QStringLiteral("* C7"));

  trigger(slotMenu(3), QStringLiteral("shortcut_none"));
  // Choosing shortcut_none stores an empty string for the slot.
  EXPECT_EQ(shell->defaults.stringArray(HotkeySettingsKeys::hotkeyChannels)->at(3), QString());
}

TEST_F(WrenlightManagerTest, slotsReachChannelsBeyondTenThousand) {
  std::vector<ScriptedChannel> list;
  // 10,001 channels, so the last one, C10000, sits at index 10,000.
  for (int i = 0; i < 10'001; ++i) list.push_back(channel(QStringLiteral("c%1").arg(i)));
  start(list);
  trigger(slotMenu(0), QStringLiteral("C10000"));
  EXPECT_EQ(shell->defaults.stringArray(HotkeySettingsKeys::hotkeyChannels)->at(0), QStringLiteral("c10000"));
  // Only the chosen slot changes.
  EXPECT_EQ(shell->defaults.stringArray(HotkeySettingsKeys::hotkeyChannels)->at(1), QString());
}

TEST_F(WrenlightManagerTest, slotWhoseChannelIsNotLoadedShowsNoneAndChecksNothing) {
  // Slot 1 holds an id that no loaded channel has.
  shell->defaults.setStringArray(HotkeySettingsKeys::hotkeyChannels, {QStringLiteral("gone"), QStringLiteral("b")});
  start(channels({"a", "b"}));
  // An unknown id shows as shortcut_none.
  EXPECT_TRUE(findItem(*findSubmenu(menu(), QStringLiteral("shortcuts")), QStringLiteral("⌃⌥1: shortcut_none")));
  // Yet in slot 1 neither shortcut_none nor any channel is checked.
  EXPECT_EQ(describe(slotMenu(0)), (QStringList{QStringLiteral("shortcut_none"), QStringLiteral("---"),
                                                QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(describe(slotMenu(1)), (QStringList{QStringLiteral("shortcut_none"), QStringLiteral("---"),
                                                QStringLiteral("A"), QStringLiteral("* B")}));

  // Pressing the slot's hot key does nothing; slot 2's plays "b".
  shell->hotKeys.press(18, platform::HotKeyModifier::control | platform::HotKeyModifier::option);
  // Slot 1's hot key finds no channel, so nothing plays.
  EXPECT_FALSE(manager->audioPlayer().currentChannel());
  shell->hotKeys.press(19, platform::HotKeyModifier::control | platform::HotKeyModifier::option);
  ASSERT_TRUE(manager->audioPlayer().currentChannel());
  EXPECT_EQ(manager->audioPlayer().currentChannel()->id(), QStringLiteral("b"));
}

TEST_F(WrenlightManagerTest, activationItemShowsTheStoredCombinationAndOffersClear) {
  shell->defaults.setInteger(HotkeySettingsKeys::activationKeyCode, 0);
  // Key code 0 and a combination of four modifier values, stored before start so the first menu
  // shows them.
  shell->defaults.setInteger(HotkeySettingsKeys::activationModifiers, 0x1000 | 0x800 | 0x200 | 0x100);
  start(channels({"a"}));
  QMenu* shortcuts = findSubmenu(menu(), QStringLiteral("shortcuts"));
  QMenu* activation = findSubmenu(*shortcuts, QStringLiteral("activation_shortcut: "));
  ASSERT_TRUE(activation);
  EXPECT_EQ(findItem(*shortcuts, QStringLiteral("activation_shortcut"))->text(),
            QStringLiteral("activation_shortcut: ⌃⌥⇧⌘A"));
  // With a stored combination, clear_shortcut is offered as well.
  EXPECT_EQ(describe(*activation), (QStringList{QStringLiteral("set_shortcut"), QStringLiteral("clear_shortcut")}));

  trigger(*activation, QStringLiteral("clear_shortcut"));
  // Clearing removes the key from defaults instead of storing a value.
  EXPECT_FALSE(shell->defaults.contains(HotkeySettingsKeys::activationKeyCode));
  // Looked up again after the clear instead of reusing the earlier pointer.
  shortcuts = findSubmenu(menu(), QStringLiteral("shortcuts"));
  EXPECT_EQ(describe(*findSubmenu(*shortcuts, QStringLiteral("activation_shortcut"))),
            QStringList{QStringLiteral("set_shortcut")});
}

TEST_F(WrenlightManagerTest, failedLoadShowsTheErrorMenuAndRetryLoadsAgain) {
  // Both a fetch that yields no list and one that throws must end in the same error menu.
  for (const bool throws : {false, true}) {
    shell->app.script->fetchThrows = throws;
    start(std::nullopt);
    EXPECT_EQ(describe(menu()), (QStringList{QStringLiteral("load_failed"), QStringLiteral("retry"),
                                             QStringLiteral("---"), QStringLiteral("quit")}));
    EXPECT_TRUE(manager->channels().empty());
    // didLoadChannels never runs on a failed load.
    EXPECT_EQ(manager->didLoadCalls, 0);
  }

  shell->app.script->fetchThrows = false;
  shell->app.script->channels = channels({"a", "b"});
  // A closed gate holds the fetch, so the loading state can be seen before it completes.
  shell->app.script->fetchGate = std::make_shared<testing::Gate>();
  const int fetches = shell->app.script->fetchCount;
  trigger(menu(), QStringLiteral("retry"));
  // While the fetch waits, the menu holds only the loading item.
  EXPECT_EQ(describe(menu()), QStringList{QStringLiteral("loading_channels")});
  EXPECT_EQ(shell->app.script->fetchCount, fetches + 1);
  // The checks right after open do not wait, so the load completes within this call.
  shell->app.script->fetchGate->open();
  EXPECT_EQ(manager->didLoadCalls, 1);
  EXPECT_EQ(manager->channelsAtDidLoad, 2u);
  EXPECT_EQ(manager->menuAtDidLoad, QStringList{QStringLiteral("loading_channels")}) << "hook before the rebuild";
  EXPECT_EQ(channelPart(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(WrenlightManagerTest, launchAtLoginSwitchesTheAutostartEntry) {
  start(channels({"a"}));
  // The autostart entry is written under the harness's own config home.
  const QString entry = shell->configHome.filePath(QStringLiteral("autostart/wrenradio.desktop"));
  EXPECT_FALSE(findItem(menu(), QStringLiteral("launch_at_login"))->isChecked());
  trigger(menu(), QStringLiteral("launch_at_login"));
  EXPECT_TRUE(QFile::exists(entry));
  EXPECT_TRUE(findItem(menu(), QStringLiteral("launch_at_login"))->isChecked());
  trigger(menu(), QStringLiteral("launch_at_login"));
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(findItem(menu(), QStringLiteral("launch_at_login"))->isChecked());

  // A refusal is silent; the check mark shows what really happened.
  QFile blocker(shell->configHome.filePath(QStringLiteral("autostart")));
  // rmdir succeeds only on an empty folder, as it is once the entry was removed; a plain file
  // named autostart then takes its place so no entry can be written.
  ASSERT_TRUE(QDir(shell->configHome.path()).rmdir(QStringLiteral("autostart")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  trigger(menu(), QStringLiteral("launch_at_login"));
  // No error is shown, and the item stays unchecked.
  EXPECT_FALSE(findItem(menu(), QStringLiteral("launch_at_login"))->isChecked());
}

}  // namespace
}  // namespace wrenlight
