/*
 * Drives the shortcut recorder window with real key presses typed through XTest on the X display
 * and checks what it reports to its callback. Each test starts a fresh recorder with
 * startRecording, which keeps every callback call as a key-code/modifiers pair in results, then
 * types presses and waits for the first result. A pair of two empty values means cancel, and a
 * filled pair is the recorded combination. Caps lock state is tracked in capsLockOn so the display
 * is left as it was found.
 */
#include "WrenlightCore/Shell/ShortcutRecorderWindow.hpp"

#include "Platform/HotKeys/GlobalHotKeys.hpp"
#include "Platform/HotKeys/Testing/X11TestKeyboard.hpp"
#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "ShellTestSupport.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

namespace wrenlight {
namespace {

namespace shortcut_recorder_window_tests {

using namespace platform::HotKeyModifier;
using platform::testing::waitUntil;
using Result = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

constexpr std::uint32_t kA = 0;  // stored key codes
constexpr std::uint32_t kEscape = 53;
// Both values empty: what the callback receives when recording is cancelled.
constexpr Result kCancel{std::nullopt, std::nullopt};

// Real key presses on the sandbox display, typed through XTest.
class ShortcutRecorderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed where there is no X display to type on.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the sandbox X display";
    if (!testing::ensureWidgetApplication()) GTEST_SKIP() << "needs a widgets application";
    keyboard = std::make_unique<platform::X11TestKeyboard>();
    keys = std::make_unique<platform::X11GlobalHotKeys>();
    // Both the typing keyboard and the hot-key backend handed to the recorder need a live X
    // connection.
    ASSERT_TRUE(keyboard->isConnected() && keys->isConnected());
  }
  void TearDown() override {
    // Caps lock is a display-wide state, so a case that switched it on is undone here, even after
    // a failed assertion.
    if (capsLockOn) keyboard->toggleCapsLock();
  }

  void startRecording() {
    results.clear();
    // Replacing the pointer destroys the recorder of an earlier case; every callback call is
    // appended, so a duplicate report would show up as an extra entry.
    recorder = std::make_unique<ShortcutRecorderWindow>(
        [this](std::optional<std::uint32_t> keyCode, std::optional<std::uint32_t> modifiers) {
          results.emplace_back(keyCode, modifiers);
        },
        *keys);
    recorder->showAndRecord();
    // Keys are typed only once the window is active, so they cannot land in another window first.
    ASSERT_TRUE(waitUntil([&] { return recorder->isActiveWindow(); })) << "the recorder takes the keyboard focus";
  }

  std::unique_ptr<platform::X11TestKeyboard> keyboard;  // holds the display's keyboard for the test
  std::unique_ptr<platform::X11GlobalHotKeys> keys;
  std::unique_ptr<ShortcutRecorderWindow> recorder;
  std::vector<Result> results;
  bool capsLockOn = false;
};

TEST_F(ShortcutRecorderWindowTest, pressedKeysEndRecordingAsTheirModifiersSay) {
  struct Press {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
  };
  // Each case lists its presses in order and the single result expected; the modifier values are
  // in the form the callback reports, not the HotKeyModifier flags that were typed.
  const struct {
    const char* what;
    bool capsLock;
    std::vector<Press> presses;
    Result result;
  } cases[] = {
      {"Escape alone cancels", false, {{kEscape, 0}}, kCancel},
      {"Shift+Escape is a combination", false, {{kEscape, shift}}, {kEscape, 0x200}},
      {"a bare letter beeps, recording goes on", false, {{kA, 0}, {kA, control | option}}, {kA, 0x1800}},
      {"caps lock is no modifier", true, {{kA, 0}, {kA, command | shift}}, {kA, 0x300}},
  };
  for (const auto& c : cases) {
    // Caps lock is toggled only when the case needs the other state, and capsLockOn is kept in
    // step for TearDown.
    if (c.capsLock != capsLockOn) {
      keyboard->toggleCapsLock();
      capsLockOn = c.capsLock;
    }
    startRecording();
    for (const Press& press : c.presses) ASSERT_TRUE(keyboard->type(press.keyCode, press.modifiers));
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); })) << c.what;
    // Exactly one entry: a first press of a bare letter reports nothing, and nothing follows the
    // press that ends recording.
    EXPECT_EQ(results, std::vector<Result>{c.result}) << c.what;
    EXPECT_FALSE(recorder->isVisible()) << "hidden once done";
    EXPECT_FALSE(recorder->isRecording());
  }
}

TEST_F(ShortcutRecorderWindowTest, keysReachNoOtherWindowWhileRecording) {
  QLineEdit other;
  other.show();
  startRecording();
  // The other window is activated after recording starts, so the recorder must still get the keys
  // while it is not the active window.
  other.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
  ASSERT_TRUE(keyboard->type(kA, 0));
  ASSERT_TRUE(keyboard->type(kA, control | shift));
  ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
  // The bare letter was swallowed rather than typed into the line edit, and the combination ended
  // recording.
  EXPECT_EQ(results, (std::vector<Result>{Result{kA, 0x1200}}));
  EXPECT_EQ(other.text(), QString());

  // Once recording is over, typing reaches the other window again.
  ASSERT_TRUE(keyboard->type(kA, 0));
  EXPECT_TRUE(waitUntil([&] { return other.text() == QStringLiteral("a"); })) << other.text().toStdString();
}

TEST_F(ShortcutRecorderWindowTest, cancelButtonAndCloseButtonEachCancelOnce) {
  startRecording();
  // The recorder's only push button is taken as the cancel button; its text and the window title
  // are the untranslated keys.
  auto* cancel = recorder->findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->text(), QStringLiteral("cancel"));
  EXPECT_EQ(recorder->windowTitle(), QStringLiteral("set_activation_shortcut_title"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Closing after the cancel button must not report a second cancel.
  recorder->close();
  EXPECT_EQ(results, std::vector<Result>{kCancel});

  startRecording();
  recorder->close();  // the window's close button
  // Still a single entry, since startRecording cleared results before this round.
  EXPECT_EQ(results, std::vector<Result>{kCancel});

  // Closing after a combination was recorded reports nothing more.
  startRecording();
  ASSERT_TRUE(keyboard->type(kA, option));
  ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
  recorder->close();
  // Closing after the combination leaves only the combination entry.
  EXPECT_EQ(results, (std::vector<Result>{Result{kA, 0x800}}));
}

}  // namespace shortcut_recorder_window_tests
}  // namespace
}  // namespace wrenlight
