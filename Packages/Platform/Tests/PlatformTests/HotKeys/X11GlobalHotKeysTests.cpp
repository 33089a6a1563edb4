#include "Platform/HotKeys/GlobalHotKeys.hpp"
#include "Platform/HotKeys/Testing/X11TestKeyboard.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/HotKeys/X11GlobalHotKeys.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// Letters: with Control+Alt the function keys switch virtual terminals in XKB
// and never reach a client.
constexpr std::uint32_t kQ = 12;
constexpr std::uint32_t kW = 13;
constexpr std::uint32_t kControlOption = HotKeyModifier::control | HotKeyModifier::option;
constexpr std::uint32_t kSignature = 0x54455354;  // 'TEST'

using testing::ensureApplication;
using testing::waitUntil;

// Each test holds the display's keyboard for itself.
class X11GlobalHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the sandbox X display";
    ASSERT_TRUE(keyboard.isConnected());
    ASSERT_TRUE(hotKeys.isConnected());
    hotKeys.setPressHandler([this](HotKeyID id) { presses.push_back(id); });
  }

  testing::ApplicationGuard app;  // before the socket notifier
  X11TestKeyboard keyboard;
  X11GlobalHotKeys hotKeys;
  std::vector<HotKeyID> presses;
};

TEST_F(X11GlobalHotKeysTest, typedCombinationReachesHandlerWithItsId) {
  ASSERT_TRUE(hotKeys.registerHotKey(kQ, kControlOption, {kSignature, 7}));
  ASSERT_TRUE(hotKeys.registerHotKey(kW, kControlOption, {kSignature, 8}));

  // The bare key and other modifier sets are not ours; W marks the end.
  ASSERT_TRUE(keyboard.type(kQ, kControlOption));
  keyboard.type(kQ, 0);
  keyboard.type(kQ, HotKeyModifier::control);
  keyboard.type(kQ, kControlOption | HotKeyModifier::shift);
  keyboard.type(kW, kControlOption);
  ASSERT_TRUE(waitUntil([&] { return !presses.empty() && presses.back().id == 8; }));
  EXPECT_EQ(presses, (std::vector<HotKeyID>{{kSignature, 7}, {kSignature, 8}}));
}

TEST_F(X11GlobalHotKeysTest, capsLockDoesNotHideThePress) {
  ASSERT_TRUE(hotKeys.registerHotKey(kQ, kControlOption, {kSignature, 1}));
  keyboard.toggleCapsLock();
  keyboard.type(kQ, kControlOption);
  keyboard.toggleCapsLock();
  EXPECT_TRUE(waitUntil([&] { return presses.size() == 1; }));
}

TEST_F(X11GlobalHotKeysTest, combinationHeldByAnotherClientFailsWithoutLeftovers) {
  X11GlobalHotKeys otherProgram;
  const auto held = otherProgram.registerHotKey(kW, kControlOption, {kSignature, 0});
  ASSERT_TRUE(held);
  EXPECT_FALSE(hotKeys.registerHotKey(kW, kControlOption, {kSignature, 1}));

  // The failed attempt must not keep the lock-key variants it did get: once
  // the other program lets go, a third one can take the whole combination.
  X11GlobalHotKeys thirdProgram;
  otherProgram.unregisterHotKey(*held);
  EXPECT_TRUE(thirdProgram.registerHotKey(kW, kControlOption, {kSignature, 2}));
}

// The X server serves its clients in no fixed order: a let-go that was only
// flushed may still wait in its queue when another client's grab is served.
// Handed over many times, the combination must be free at once every time.
TEST_F(X11GlobalHotKeysTest, combinationLetGoIsFreeForAnotherClientAtOnce) {
  X11GlobalHotKeys firstProgram;
  X11GlobalHotKeys secondProgram;
  X11GlobalHotKeys* const programs[] = {&firstProgram, &secondProgram};
  constexpr int kHandovers = 2000;
  int refused = 0;
  for (int round = 0; round < kHandovers; ++round) {
    X11GlobalHotKeys& taker = *programs[round % 2];
    const auto held = taker.registerHotKey(kW, kControlOption, {kSignature, 0});
    if (!held) {
      ++refused;
      continue;
    }
    taker.unregisterHotKey(*held);
  }
  EXPECT_EQ(refused, 0) << "of " << kHandovers << " handovers";
}

TEST_F(X11GlobalHotKeysTest, grabIsReleasedWhenItsLastRegistrationGoes) {
  const auto first = hotKeys.registerHotKey(kW, kControlOption, {kSignature, 1});
  const auto second = hotKeys.registerHotKey(kW, kControlOption, {kSignature, 2});
  ASSERT_TRUE(first && second);

  X11GlobalHotKeys otherProgram;
  hotKeys.unregisterHotKey(*first);
  EXPECT_FALSE(otherProgram.registerHotKey(kW, kControlOption, {kSignature, 9}));
  keyboard.type(kW, kControlOption);
  ASSERT_TRUE(waitUntil([&] { return !presses.empty(); }));
  EXPECT_EQ(presses.front().id, 2u);

  hotKeys.unregisterHotKey(*second);
  EXPECT_TRUE(otherProgram.registerHotKey(kW, kControlOption, {kSignature, 9}));
}

TEST_F(X11GlobalHotKeysTest, clearingAnOldHandlerKeepsTheNewOne) {
  ASSERT_TRUE(hotKeys.registerHotKey(kQ, kControlOption, {kSignature, 3}));
  const auto oldToken = hotKeys.setPressHandler([](HotKeyID) { FAIL() << "replaced handler called"; });
  hotKeys.setPressHandler([this](HotKeyID id) { presses.push_back(id); });
  hotKeys.clearPressHandler(oldToken);
  keyboard.type(kQ, kControlOption);
  EXPECT_TRUE(waitUntil([&] { return presses.size() == 1; }));
}

TEST_F(X11GlobalHotKeysTest, labelsFollowTheDisplaysLayout) {
  struct Case {
    std::uint32_t keyCode;
    std::optional<QString> label;
  };
  const Case cases[] = {
      {0, QStringLiteral("A")},  {18, QStringLiteral("1")},
      {50, QStringLiteral("`")}, {83, QStringLiteral("1")},  // keypad 1, NumLock off
      {57, std::nullopt},                                    // Caps Lock types nothing
      {200, std::nullopt},                                   // no such key
  };
  for (const auto& c : cases) EXPECT_EQ(hotKeys.keyLabel(c.keyCode), c.label) << c.keyCode;
}

TEST(X11GlobalHotKeysOffline, withoutDisplayNothingRegistersAndLabelsUseUsLayout) {
  ensureApplication();
  X11GlobalHotKeys hotKeys(QStringLiteral(":unreachable"));
  EXPECT_FALSE(hotKeys.isConnected());
  EXPECT_FALSE(hotKeys.registerHotKey(kQ, kControlOption, {kSignature, 0}));
  EXPECT_EQ(hotKeys.keyLabel(12), QStringLiteral("Q"));
}

}  // namespace
}  // namespace platform
