/*
 * Tests the menu manager against a real X server. Hot keys are grabbed through X11GlobalHotKeys,
 * and keys are typed with XTest, so each check waits on the event loop with waitUntil. Each test
 * writes its settings into the shell harness's defaults and then calls start(). It then drives the
 * manager by typed keys or menu triggers and reads back the menu texts, stored defaults, player
 * state and recorded events. ConflictingHotKeys sits between the manager and the X grabs, so one
 * test can refuse a combination as if another program held it.
 */
#include "WrenlightCore/Shell/WrenlightManager.hpp"

#include "Platform/HotKeys/Testing/X11TestKeyboard.hpp"
#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"
#include "WrenlightCore/Shell/Testing/ConflictingHotKeys.hpp"
#include "ShellTestSupport.hpp"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

namespace wrenlight {
namespace {

namespace wrenlight_manager_x11_tests {

using namespace platform::HotKeyModifier;
using platform::testing::waitUntil;
using testing::describe;
using testing::findItem;
using testing::findSubmenu;
using testing::RecordingManager;

// Key codes as the settings store them. The tests expect kK to show as K and kStoredKeyA as A, and
// the slot keys to be consecutive from kOne (slot n is kOne + n - 1).
constexpr std::uint32_t kStoredKeyA = 0;
constexpr std::uint32_t kK = 40;
constexpr std::uint32_t kOne = 18;

// The texts an application would supply, for the one format the shell fills in.
class ConflictTexts : public QTranslator {
 public:
  // Only the conflict message gets a text. Every other key gets an empty result, so the alert's
  // title shows its source key unchanged.
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (QByteArray(context) == "Localizable" && QByteArray(sourceText) == "shortcut_conflict_message") {
      return QStringLiteral("%1 belongs to another program");
    }
    return {};
  }
  bool isEmpty() const override { return false; }
};

// The menu manager on the sandbox display: hot keys grabbed from the X
// server, keys typed through XTest.
class WrenlightManagerX11Test : public ::testing::Test {
 protected:
  // Skips rather than fails where there is no display or widgets application. Both the XTest
  // keyboard and the hot key grabber must be connected before any test can type.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the sandbox X display";
    if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widgets application";
    keyboard = std::make_unique<platform::X11TestKeyboard>();
    keys = std::make_unique<platform::X11GlobalHotKeys>();
    // Wraps `keys` by reference, so `keys` is declared before it and outlives it.
    conflicting = std::make_unique<testing::ConflictingHotKeys>(*keys);
    ASSERT_TRUE(keyboard->isConnected() && keys->isConnected());
    shell = std::make_unique<testing::ShellHarness>();
    // Two loaded channels, "a" and "b". Any other id a test stores, such as "gone", names no
    // loaded channel.
    shell->app.script->channels = std::vector<testing::ScriptedChannel>{
        {QStringLiteral("a"), QStringLiteral("A"), QUrl(QStringLiteral("http://127.0.0.1:9/a"))},
        {QStringLiteral("b"), QStringLiteral("B"), QUrl(QStringLiteral("http://127.0.0.1:9/b"))}};
  }
  // Ends the manager before the other members go, since members are destroyed in reverse order.
  // Hides the menu so it does not stay open on the shared display.
  void TearDown() override {
    manager.reset();
    if (shell && shell->statusItem.menu()) shell->statusItem.menu()->hide();
  }

  // Must follow the test's writes to the defaults, which the manager reads as it starts. Its hot
  // keys go through `conflicting`.
  void start() {
    manager = std::make_unique<RecordingManager>(shell->statusItem, shell->app, shell->services(*conflicting));
    manager->start();
  }
  QMenu& menu() { return *shell->statusItem.menu(); }
  QMenu& activationMenu() {
    return *findSubmenu(*findSubmenu(menu(), QStringLiteral("shortcuts")), QStringLiteral("activation_shortcut"));
  }
  // False for a paused current channel, which is how the tests tell pausing from playing.
  bool playing(const char* id) {
    const auto& current = manager->audioPlayer().currentChannel();
    return current && current->id() == QLatin1String(id) && manager->audioPlayer().isPlaying();
  }

  std::unique_ptr<platform::X11TestKeyboard> keyboard;  // first: holds the display's keyboard for the test
  std::unique_ptr<platform::X11GlobalHotKeys> keys;
  std::unique_ptr<testing::ConflictingHotKeys> conflicting;
  std::unique_ptr<testing::ShellHarness> shell;
  std::unique_ptr<RecordingManager> manager;
};

TEST_F(WrenlightManagerX11Test, slotHotKeyPlaysThenPausesAndResumesItsChannel) {
  shell->defaults.setStringArray(HotkeySettingsKeys::hotkeyChannels, {QStringLiteral("b"), QStringLiteral("gone")});
  start();

  // The same slot key toggles: the first press plays "b", the next pauses it, and the third
  // resumes it. The menu marks the playing channel with "* ".
  ASSERT_TRUE(keyboard->type(kOne, control | option));
  ASSERT_TRUE(waitUntil([&] { return playing("b"); }));
  EXPECT_EQ(describe(menu()).mid(0, 2), (QStringList{QStringLiteral("A"), QStringLiteral("* B")}));

  ASSERT_TRUE(keyboard->type(kOne, control | option));
  ASSERT_TRUE(waitUntil([&] { return !manager->audioPlayer().isPlaying(); }));
  EXPECT_EQ(describe(menu()).mid(0, 2), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  ASSERT_TRUE(keyboard->type(kOne, control | option));
  ASSERT_TRUE(waitUntil([&] { return playing("b"); }));

  // Slot 2 names a channel that is not loaded: its key does nothing. Slot 3's
  // key is typed after it, so once that is seen the earlier press was handled.
  shell->defaults.setStringArray(HotkeySettingsKeys::hotkeyChannels,
                                 {QStringLiteral("b"), QStringLiteral("gone"), QStringLiteral("a")});
  // The slot list was changed without restarting the manager, yet slot 3 plays "a".
  ASSERT_TRUE(keyboard->type(kOne + 1, control | option));
  ASSERT_TRUE(keyboard->type(kOne + 2, control | option));
  ASSERT_TRUE(waitUntil([&] { return playing("a"); }));
  // Two events, both "Channel Played": the first play of "b" and the play of "a". Pausing and
  // resuming leave no other event in the list.
  ASSERT_TRUE(waitUntil([&] { return shell->events.requests().size() == 2; }));
  EXPECT_EQ(shell->eventNames(), (QStringList{QStringLiteral("Channel Played"), QStringLiteral("Channel Played")}));
  EXPECT_EQ(shell->players.size(), 2u);
}

TEST_F(WrenlightManagerX11Test, recordedCombinationIsStoredAndThenOpensTheMenu) {
  start();
  findItem(activationMenu(), QStringLiteral("set_shortcut"))->trigger();
  ShortcutRecorderWindow* recorder = manager->shortcutRecorder();
  ASSERT_TRUE(recorder);
  // The recorder must be the active window, or the typed keys would not reach it.
  ASSERT_TRUE(waitUntil([&] { return recorder->isActiveWindow(); }));

  ASSERT_TRUE(keyboard->type(kK, control | shift));
  // The recorder closes itself once it has taken a combination.
  ASSERT_TRUE(waitUntil([&] { return !manager->shortcutRecorder(); }));
  EXPECT_EQ(shell->defaults.integer(HotkeySettingsKeys::activationKeyCode), kK);
  // The test expects control and shift to be stored as 0x1200.
  EXPECT_EQ(shell->defaults.integer(HotkeySettingsKeys::activationModifiers), 0x1200);
  EXPECT_EQ(findItem(*findSubmenu(menu(), QStringLiteral("shortcuts")), QStringLiteral("activation_shortcut"))->text(),
            QStringLiteral("activation_shortcut: ⌃⇧K"));
  EXPECT_EQ(describe(activationMenu()),
            (QStringList{QStringLiteral("set_shortcut"), QStringLiteral("clear_shortcut")}));

  // The new combination is live: typing it anywhere opens the menu.
  ASSERT_FALSE(menu().isVisible());
  ASSERT_TRUE(keyboard->type(kK, control | shift));
  EXPECT_TRUE(waitUntil([&] { return menu().isVisible(); }));
}

TEST_F(WrenlightManagerX11Test, refusedCombinationShowsTheConflictAlertAndKeepsTheOldOne) {
  shell->defaults.setInteger(HotkeySettingsKeys::activationKeyCode, kK);
  shell->defaults.setInteger(HotkeySettingsKeys::activationModifiers, control | shift);
  conflicting->holdElsewhere(kStoredKeyA, control | shift);
  ConflictTexts texts;
  QCoreApplication::installTranslator(&texts);
  start();
  // The stored combination is grabbed at start.
  ASSERT_TRUE(conflicting->isRegistered(kK, control | shift));

  // Dismisses the modal alert as a user would, noting what it said.
  QString alertText;
  QString alertDetail;
  QTimer dismisser;
  // The alert runs its own modal loop, and this timer keeps firing inside it. Every 10 ms it looks
  // for the active modal message box, records its texts and accepts it.
  QObject::connect(&dismisser, &QTimer::timeout, [&] {
    if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      alertText = alert->text();
      alertDetail = alert->informativeText();
      alert->accept();
    }
  });
  dismisser.start(10);

  findItem(activationMenu(), QStringLiteral("set_shortcut"))->trigger();
  ASSERT_TRUE(manager->shortcutRecorder());
  ASSERT_TRUE(waitUntil([&] { return manager->shortcutRecorder()->isActiveWindow(); }));
  ASSERT_TRUE(keyboard->type(kStoredKeyA, control | shift));
  ASSERT_TRUE(waitUntil([&] { return !manager->shortcutRecorder(); }));
  QCoreApplication::removeTranslator(&texts);

  // The title has no text in ConflictTexts, so it stays as its key. The detail fills %1 with the
  // refused combination.
  EXPECT_EQ(alertText, QStringLiteral("shortcut_conflict_title"));
  EXPECT_EQ(alertDetail, QStringLiteral("⌃⇧A belongs to another program"));
  // Refused: nothing stored, and no activation key is left registered.
  EXPECT_EQ(shell->defaults.integer(HotkeySettingsKeys::activationKeyCode), kK);
  EXPECT_FALSE(conflicting->isRegistered(kK, control | shift));
  EXPECT_FALSE(conflicting->isRegistered(kStoredKeyA, control | shift));
  // The menu was rebuilt after the alert, still showing the stored combination.
  EXPECT_EQ(findItem(*findSubmenu(menu(), QStringLiteral("shortcuts")), QStringLiteral("activation_shortcut"))->text(),
            QStringLiteral("activation_shortcut: ⌃⇧K"));
}

}  // namespace wrenlight_manager_x11_tests
}  // namespace
}  // namespace wrenlight
