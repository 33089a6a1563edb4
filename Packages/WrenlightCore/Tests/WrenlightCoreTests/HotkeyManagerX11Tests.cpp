#include "WrenlightCore/HotkeyManager.hpp"

#include "Platform/HotKeys/Testing/X11TestKeyboard.hpp"
#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wrenlight {
namespace {

namespace hotkey_manager_x11_tests {

using namespace platform::HotKeyModifier;
using platform::testing::waitUntil;

// The real display: keys typed through XTest, conflicts from a second client.
class HotkeyManagerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the sandbox X display";
    ASSERT_TRUE(keyboard.isConnected() && hotKeys.isConnected());
  }

  platform::testing::ApplicationGuard app;  // before the socket notifiers
  platform::X11TestKeyboard keyboard;       // first: holds the keyboard lock for the test
  platform::UserDefaults defaults{QString()};
  platform::X11GlobalHotKeys hotKeys;
};

TEST_F(HotkeyManagerX11Test, controlOptionThreeTypedPlaysSlotTwo) {
  HotkeyManager manager(defaults, hotKeys);
  std::vector<int> pressed;
  int activations = 0;
  manager.onHotkeyPressed = [&](int slot) { pressed.push_back(slot); };
  manager.onActivationPressed = [&] { ++activations; };
  ASSERT_TRUE(manager.setActivationHotkey(0, control | shift));  // Control+Shift+A

  keyboard.type(20, control | option);
  keyboard.type(20, control);  // not a hot key
  keyboard.type(0, control | shift);
  ASSERT_TRUE(waitUntil([&] { return activations == 1; }));
  EXPECT_EQ(pressed, std::vector<int>{2});
  EXPECT_EQ(HotkeyManager::shortcutString(20, 0x1800, hotKeys), QStringLiteral("⌃⌥3"));
}

TEST_F(HotkeyManagerX11Test, combinationHeldByAnotherProgramIsRefused) {
  platform::X11GlobalHotKeys otherProgram;
  std::vector<platform::HotKeyID> otherPresses;
  otherProgram.setPressHandler([&](platform::HotKeyID id) { otherPresses.push_back(id); });
  ASSERT_TRUE(otherProgram.registerHotKey(21, control | option, {1, 1}));  // Control+Option+4
  ASSERT_TRUE(otherProgram.registerHotKey(0, command, {1, 2}));

  HotkeyManager manager(defaults, hotKeys);
  std::vector<int> pressed;
  manager.onHotkeyPressed = [&](int slot) { pressed.push_back(slot); };
  EXPECT_FALSE(manager.setActivationHotkey(0, command));
  EXPECT_FALSE(manager.activationKeyCode());

  // Slot 3's key belongs to the other program; slot 4 still works.
  keyboard.type(21, control | option);
  keyboard.type(23, control | option);
  ASSERT_TRUE(waitUntil([&] { return !pressed.empty() && otherPresses.size() == 1; }));
  EXPECT_EQ(pressed, std::vector<int>{4});
  EXPECT_EQ(otherPresses.front().id, 1u);
}

}  // namespace hotkey_manager_x11_tests
}  // namespace
}  // namespace wrenlight
