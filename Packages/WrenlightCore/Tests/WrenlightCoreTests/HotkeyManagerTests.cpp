#include "WrenlightCore/HotkeyManager.hpp"

#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"

#include <QFile>
#include <boost/json/array.hpp>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wrenlight {
namespace {

namespace hotkey_manager_tests {

namespace Keys = HotkeySettingsKeys;
using platform::FakeGlobalHotKeys;
using platform::UserDefaults;
using namespace platform::HotKeyModifier;

constexpr std::uint32_t kKey3 = 20;
constexpr std::uint32_t kKeyA = 0;

class HotkeyManagerTest : public ::testing::Test {
 protected:
  HotkeyManagerTest() { platform::testing::ensureApplication(); }

  std::unique_ptr<HotkeyManager> makeManager() {
    auto manager = std::make_unique<HotkeyManager>(defaults, hotKeys);
    manager->onHotkeyPressed = [this](int slot) { slotPresses.push_back(slot); };
    manager->onActivationPressed = [this] { ++activationPresses; };
    return manager;
  }

  QStringList stored() const { return defaults.stringArray(Keys::hotkeyChannels).value_or(QStringList()); }

  UserDefaults defaults{QString()};
  FakeGlobalHotKeys hotKeys;
  std::vector<int> slotPresses;
  int activationPresses = 0;
};

TEST_F(HotkeyManagerTest, freshInstallTakesDefaultsPaddedToFiveSlots) {
  auto manager = makeManager();
  for (int slot = 0; slot < HotkeyManager::slotCount; ++slot) EXPECT_FALSE(manager->channelId(slot));
  EXPECT_FALSE(defaults.contains(Keys::hotkeyChannels));

  manager->setDefaults({});
  EXPECT_FALSE(defaults.contains(Keys::hotkeyChannels)) << "an empty list writes nothing";

  manager->setDefaults({"se_p1", "se_p2", "se_p3"});
  EXPECT_EQ(stored(), QStringList({"se_p1", "se_p2", "se_p3", "", ""}));
  EXPECT_EQ(manager->channelId(2), QStringLiteral("se_p3"));
  EXPECT_FALSE(manager->channelId(3));
}

TEST_F(HotkeyManagerTest, defaultsNeverOverwriteAUsersAssignment) {
  auto manager = makeManager();
  manager->setChannel(QStringLiteral("no_nrk_p1+"), 4);
  manager->setDefaults({"se_p1", "se_p2", "se_p3"});
  EXPECT_EQ(stored(), QStringList({"", "", "", "", "no_nrk_p1+"}));
}

TEST_F(HotkeyManagerTest, defaultsFillAtMostFiveSlots) {
  auto manager = makeManager();
  manager->setDefaults({"a", "b", "c", "d", "e", "f", "g"});
  EXPECT_EQ(stored(), QStringList({"a", "b", "c", "d", "e"}));
}

TEST_F(HotkeyManagerTest, slotEditsAndLookups) {
  auto manager = makeManager();
  manager->setChannel(QStringLiteral("at_ö1"), 1);
  manager->setChannel(QStringLiteral("gb_hereford_&_worcester"), 3);
  EXPECT_EQ(manager->slot(QStringLiteral("at_ö1")), 1);
  EXPECT_FALSE(manager->slot(QStringLiteral("AT_Ö1"))) << "ids compare case-sensitively";
  EXPECT_EQ(manager->slot(QString()), 0) << "the empty string finds the first empty slot";

  manager->setChannel(std::nullopt, 1);
  EXPECT_FALSE(manager->channelId(1));
  EXPECT_EQ(stored(), QStringList({"", "", "", "gb_hereford_&_worcester", ""}));

  manager->setChannel(QStringLiteral("x"), 7);
  manager->setChannel(QStringLiteral("x"), -1);
  EXPECT_EQ(stored(), QStringList({"", "", "", "gb_hereford_&_worcester", ""}));
  EXPECT_FALSE(manager->channelId(-1));
  EXPECT_FALSE(manager->channelId(5));
}

TEST(HotkeyManagerStoredList, shapesOfTheStoredList) {
  platform::testing::ensureApplication();
  struct Case {
    const char* json;
    QStringList expected;  // what channelId answers for slots 0..6, "" = absent
  };
  const Case cases[] = {
      {R"({"hotkeyChannels": ["a", "b", "c"]})", {"a", "b", "c", "", "", "", ""}},
      {R"({"hotkeyChannels": ["a", 3, "c"]})", {"", "", "", "", "", "", ""}},
      {R"({"hotkeyChannels": "a"})", {"", "", "", "", "", "", ""}},
      {R"({"hotkeyChannels": ["a", "", "c", "d", "e", "f", "g"]})", {"a", "", "c", "d", "e", "f", "g"}},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.json);
    file.close();
    UserDefaults defaults(path);
    FakeGlobalHotKeys hotKeys;
    HotkeyManager manager(defaults, hotKeys);
    for (int slot = 0; slot < 7; ++slot) {
      EXPECT_EQ(manager.channelId(slot).value_or(QString()), c.expected[slot]) << c.json << " slot " << slot;
    }
  }
}

TEST_F(HotkeyManagerTest, malformedListIsReplacedAtTheNextWrite) {
  defaults.setJson(Keys::hotkeyChannels, boost::json::array{"a", 1});
  auto manager = makeManager();
  manager->setChannel(QStringLiteral("se_p4"), 0);
  EXPECT_EQ(stored(), QStringList({"se_p4", "", "", "", ""}));
}

TEST_F(HotkeyManagerTest, registersControlOptionOneToFiveAsSlotsZeroToFour) {
  auto manager = makeManager();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
  for (const auto& [ref, reg] : hotKeys.registrations()) {
    EXPECT_EQ(reg.modifiers, 0x1800u);
    EXPECT_EQ(reg.id.signature, 0x57524C54u);
    keys.emplace_back(reg.keyCode, reg.id.id);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{18, 0}, {19, 1}, {20, 2}, {21, 3}, {23, 4}}));

  // Pressing an empty slot still reports it; the owner decides.
  hotKeys.press(kKey3, control | option);
  EXPECT_EQ(slotPresses, std::vector<int>{2});
  EXPECT_EQ(activationPresses, 0);
}

TEST_F(HotkeyManagerTest, refusedSlotIsSkippedAndTheOthersWork) {
  hotKeys.holdElsewhere(kKey3, control | option);
  auto manager = makeManager();
  EXPECT_FALSE(hotKeys.isRegistered(kKey3, control | option));
  EXPECT_TRUE(hotKeys.press(23, control | option));
  EXPECT_EQ(slotPresses, std::vector<int>{4});
}

TEST_F(HotkeyManagerTest, newestManagerGetsEachPressOnce) {
  auto first = makeManager();
  std::vector<int> secondPresses;
  auto second = std::make_unique<HotkeyManager>(defaults, hotKeys);
  second->onHotkeyPressed = [&](int slot) { secondPresses.push_back(slot); };

  hotKeys.press(18, control | option);
  EXPECT_TRUE(slotPresses.empty());
  EXPECT_EQ(secondPresses, std::vector<int>{0});

  first.reset();  // the older manager going away neither silences nor releases the newer one
  EXPECT_TRUE(hotKeys.press(19, control | option));
  EXPECT_EQ(secondPresses, (std::vector<int>{0, 1}));

  second.reset();
  EXPECT_TRUE(hotKeys.registrations().empty());
}

TEST_F(HotkeyManagerTest, activationKeyIsStoredRegisteredAndCleared) {
  auto manager = makeManager();
  EXPECT_FALSE(manager->activationKeyCode());
  EXPECT_EQ(manager->activationCarbonModifiers(), 0u);
  EXPECT_FALSE(manager->activationDescription());

  ASSERT_TRUE(manager->setActivationHotkey(kKeyA, command | shift));
  EXPECT_EQ(defaults.integer(Keys::activationKeyCode), 0);
  EXPECT_EQ(defaults.integer(Keys::activationModifiers), 0x300);
  EXPECT_EQ(manager->activationDescription(), QStringLiteral("⇧⌘A"));
  hotKeys.press(kKeyA, command | shift);
  EXPECT_EQ(activationPresses, 1);
  EXPECT_TRUE(slotPresses.empty());

  // A later launch re-registers the stored key.
  manager.reset();
  manager = makeManager();
  EXPECT_TRUE(hotKeys.press(kKeyA, command | shift));
  EXPECT_EQ(activationPresses, 2);

  manager->clearActivationHotkey();
  EXPECT_FALSE(hotKeys.isRegistered(kKeyA, command | shift));
  EXPECT_FALSE(defaults.contains(Keys::activationKeyCode));
  EXPECT_FALSE(defaults.contains(Keys::activationModifiers));
}

TEST_F(HotkeyManagerTest, refusedActivationKeyLeavesNoneAndKeepsStoredValues) {
  auto manager = makeManager();
  ASSERT_TRUE(manager->setActivationHotkey(kKeyA, control | shift));
  hotKeys.holdElsewhere(49, control);
  EXPECT_FALSE(manager->setActivationHotkey(49, control));
  EXPECT_FALSE(hotKeys.isRegistered(kKeyA, control | shift)) << "the old key stays unregistered";
  EXPECT_EQ(manager->activationKeyCode(), 0u);
  EXPECT_EQ(manager->activationCarbonModifiers(), 0x1200u);
}

TEST_F(HotkeyManagerTest, outOfRangeStoredActivationValuesReadAsUnset) {
  defaults.setInteger(Keys::activationKeyCode, -1);
  defaults.setInteger(Keys::activationModifiers, std::int64_t{1} << 40);
  auto manager = makeManager();
  EXPECT_FALSE(manager->activationKeyCode());
  EXPECT_EQ(manager->activationCarbonModifiers(), 0u);
  EXPECT_EQ(hotKeys.registrations().size(), 5u);
}

TEST(HotkeyManagerNames, keyNamesOnAUsLayout) {
  FakeGlobalHotKeys usLayout;
  struct Case {
    std::uint32_t keyCode;
    const char* name;
  };
  const Case cases[] = {
      {36, "↩"},  {48, "⇥"},   {49, "Space"}, {51, "⌫"},    {53, "⎋"},    {96, "F5"},   {97, "F6"}, {98, "F7"},
      {99, "F3"}, {100, "F8"}, {101, "F9"},   {103, "F11"}, {109, "F10"}, {111, "F12"}, {115, "↖"}, {116, "⇞"},
      {117, "⌦"}, {118, "F4"}, {119, "↘"},    {120, "F2"},  {121, "⇟"},   {122, "F1"},  {123, "←"}, {124, "→"},
      {125, "↓"}, {126, "↑"},  {0, "A"},      {18, "1"},    {23, "5"},    {27, "-"},    {42, "\\"}, {83, "1"},
      {57, "?"},  {52, "?"},   {70000, "?"},  // Caps Lock, an unused code, beyond any key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HotkeyManager::keyName(c.keyCode, usLayout), QString::fromUtf8(c.name)) << c.keyCode;
  }
}

TEST(HotkeyManagerNames, shortcutGlyphsInFixedOrder) {
  FakeGlobalHotKeys usLayout;
  EXPECT_EQ(HotkeyManager::shortcutString(18, 0x1800, usLayout), QStringLiteral("⌃⌥1"));
  EXPECT_EQ(HotkeyManager::shortcutString(20, 0x1800, usLayout), QStringLiteral("⌃⌥3"));
  EXPECT_EQ(HotkeyManager::shortcutString(49, 0x1b00, usLayout), QStringLiteral("⌃⌥⇧⌘Space"));
  EXPECT_EQ(HotkeyManager::shortcutString(0, 0, usLayout), QStringLiteral("A"));
  EXPECT_EQ(HotkeyManager::shortcutString(0, 0x4000, usLayout), QStringLiteral("A")) << "unknown bits";
}

TEST(HotkeyManagerNames, modifierFlagsToMask) {
  struct Case {
    Qt::KeyboardModifiers flags;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {Qt::MetaModifier | Qt::ShiftModifier, 0x300},
      {Qt::ControlModifier | Qt::AltModifier, 0x1800},
      {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, 0x1b00},
      {Qt::KeypadModifier | Qt::GroupSwitchModifier, 0},
      {Qt::NoModifier, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HotkeyManager::carbonModifiers(c.flags), c.mask);
}

}  // namespace hotkey_manager_tests
}  // namespace
}  // namespace wrenlight
