#pragma once

#include "Platform/HotKeys/GlobalHotKeys.hpp"

#include <QString>
#include <QStringList>
#include <Qt>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace wrenlight {

// The global hot keys: Control+Option+1 to 5 play the five shortcut slots, and
// an optional activation combination opens the owner's menu. Slot assignments
// live in the user defaults ("hotkeyChannels") and are read anew at every
// lookup, so the settings pane may write them directly.
//
// Main thread only. The newest manager receives every press (one delivery per
// press however many managers exist); destroying a manager releases its keys
// and, if it is still the newest, stops deliveries. The callbacks are called
// synchronously from the event loop and must not outlive what they capture:
// owners capture themselves weakly. The defaults store and the hot-key service
// must outlive the manager.
class HotkeyManager {
 public:
  static constexpr int slotCount = 5;
  static constexpr std::uint32_t signature = 0x57524C54;  // 'WRLT'
  static constexpr std::uint32_t activationId = 100;
  // Control (0x1000) + Option (0x800).
  static constexpr std::uint32_t slotModifiers = platform::HotKeyModifier::control | platform::HotKeyModifier::option;

  // On the process's defaults store and X11 hot keys.
  HotkeyManager();
  HotkeyManager(platform::UserDefaults& defaults, platform::GlobalHotKeys& hotKeys);
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  std::function<void(int slot)> onHotkeyPressed;
  std::function<void()> onActivationPressed;

  // The slot's channel id; nullopt for an empty slot or one beyond the list.
  std::optional<QString> channelId(int slot) const;
  // nullopt clears the slot. A slot beyond the stored list is ignored.
  void setChannel(const std::optional<QString>& id, int slot);
  // The first slot holding exactly this id ("" finds the first empty slot).
  std::optional<int> slot(const QString& channelId) const;
  // Assigns the first five ids to slots 0.. in order, only when every slot is
  // empty: a user's own assignment is never overwritten.
  void setDefaults(const QStringList& channelIds);

  std::optional<std::uint32_t> activationKeyCode() const;
  std::uint32_t activationCarbonModifiers() const;
  std::optional<QString> activationDescription() const;
  // Replaces the activation key; false (and no activation key left, stored
  // values unchanged) when the system refuses the combination.
  bool setActivationHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers);
  void clearActivationHotkey();

  // "⌃⌥⇧⌘" for the modifiers present, then the key's name. Labels of
  // character keys come from `layout` (the X11 connection by default).
  static QString shortcutString(std::uint32_t keyCode, std::uint32_t carbonModifiers);
  static QString shortcutString(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                const platform::GlobalHotKeys& layout);
  static QString keyName(std::uint32_t keyCode);
  static QString keyName(std::uint32_t keyCode, const platform::GlobalHotKeys& layout);
  // Command = Meta (the Super key), Option = Alt; other flags are ignored.
  static std::uint32_t carbonModifiers(Qt::KeyboardModifiers flags);

 private:
  void registerAllHotkeys();
  void registerStoredActivationHotkey();
  void unregisterActivationHotkey();
  void dispatch(platform::HotKeyID id);
  QStringList storedIds() const;

  platform::UserDefaults& defaults_;
  platform::GlobalHotKeys& hotKeys_;
  std::array<std::optional<platform::HotKeyRef>, slotCount> hotKeyRefs_;
  std::optional<platform::HotKeyRef> activationHotKeyRef_;
  std::uint64_t handlerToken_ = 0;
};

}  // namespace wrenlight
