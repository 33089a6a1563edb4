#include "WrenlightCore/HotkeyManager.hpp"

#include "Platform/HotKeys/KeyNames.hpp"
#include "Platform/HotKeys/X11GlobalHotKeys.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/HotkeySettingsKeys.hpp"

#include <limits>

namespace wrenlight {
namespace {

// The top-row keys 1 to 5 of an ANSI keyboard (22 is the 6).
constexpr std::array<std::uint32_t, HotkeyManager::slotCount> kKeyCodes{18, 19, 20, 21, 23};

namespace Keys = HotkeySettingsKeys;

std::optional<std::uint32_t> asUInt32(std::int64_t value) {
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

HotkeyManager::HotkeyManager()
    : HotkeyManager(platform::UserDefaults::shared(), platform::X11GlobalHotKeys::shared()) {}

HotkeyManager::HotkeyManager(platform::UserDefaults& defaults, platform::GlobalHotKeys& hotKeys)
    : defaults_(defaults), hotKeys_(hotKeys) {
  // One handler for the process: installing ours replaces an earlier
  // manager's, so a press is delivered once, to the newest manager.
  handlerToken_ = hotKeys_.setPressHandler([this](platform::HotKeyID id) { dispatch(id); });
  registerAllHotkeys();
  registerStoredActivationHotkey();
}

HotkeyManager::~HotkeyManager() {
  hotKeys_.clearPressHandler(handlerToken_);
  for (const auto& ref : hotKeyRefs_) {
    if (ref) hotKeys_.unregisterHotKey(*ref);
  }
  unregisterActivationHotkey();
}

void HotkeyManager::registerAllHotkeys() {
  // Registered whether or not a channel is assigned; a refused key never fires.
  for (int slot = 0; slot < slotCount; ++slot) {
    hotKeyRefs_[slot] =
        hotKeys_.registerHotKey(kKeyCodes[slot], slotModifiers, {signature, static_cast<std::uint32_t>(slot)});
  }
}

void HotkeyManager::registerStoredActivationHotkey() {
  const auto keyCode = activationKeyCode();
  if (!keyCode) return;
  activationHotKeyRef_ = hotKeys_.registerHotKey(*keyCode, activationCarbonModifiers(), {signature, activationId});
}

void HotkeyManager::unregisterActivationHotkey() {
  if (activationHotKeyRef_) hotKeys_.unregisterHotKey(*activationHotKeyRef_);
  activationHotKeyRef_.reset();
}

void HotkeyManager::dispatch(platform::HotKeyID id) {
  if (id.id == activationId) {
    if (onActivationPressed) onActivationPressed();
  } else if (onHotkeyPressed) {
    onHotkeyPressed(static_cast<int>(id.id));
  }
}

QStringList HotkeyManager::storedIds() const {
  // One non-string element discards the whole list; a longer list stays as it is.
  QStringList ids = defaults_.stringArray(Keys::hotkeyChannels).value_or(QStringList());
  while (ids.size() < slotCount) ids.append(QString());
  return ids;
}

std::optional<QString> HotkeyManager::channelId(int slot) const {
  const QStringList ids = storedIds();
  if (slot < 0 || slot >= ids.size() || ids[slot].isEmpty()) return std::nullopt;
  return ids[slot];
}

void HotkeyManager::setChannel(const std::optional<QString>& id, int slot) {
  QStringList ids = storedIds();
  if (slot < 0 || slot >= ids.size()) return;
  ids[slot] = id.value_or(QString());
  defaults_.setStringArray(Keys::hotkeyChannels, ids);
}

std::optional<int> HotkeyManager::slot(const QString& channelId) const {
  const QStringList ids = storedIds();
  const auto index = ids.indexOf(channelId);
  if (index < 0) return std::nullopt;
  return static_cast<int>(index);
}

void HotkeyManager::setDefaults(const QStringList& channelIds) {
  for (const QString& id : storedIds()) {
    if (!id.isEmpty()) return;
  }
  for (int slot = 0; slot < slotCount && slot < channelIds.size(); ++slot) {
    setChannel(channelIds[slot], slot);
  }
}

std::optional<std::uint32_t> HotkeyManager::activationKeyCode() const {
  if (!defaults_.contains(Keys::activationKeyCode)) return std::nullopt;
  // A code no key can have is treated as no activation key.
  return asUInt32(defaults_.integer(Keys::activationKeyCode));
}

std::uint32_t HotkeyManager::activationCarbonModifiers() const {
  return asUInt32(defaults_.integer(Keys::activationModifiers)).value_or(0);
}

std::optional<QString> HotkeyManager::activationDescription() const {
  const auto keyCode = activationKeyCode();
  if (!keyCode) return std::nullopt;
  return shortcutString(*keyCode, activationCarbonModifiers(), hotKeys_);
}

bool HotkeyManager::setActivationHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  unregisterActivationHotkey();
  activationHotKeyRef_ = hotKeys_.registerHotKey(keyCode, carbonModifiers, {signature, activationId});
  if (!activationHotKeyRef_) return false;
  defaults_.setInteger(Keys::activationKeyCode, keyCode);
  defaults_.setInteger(Keys::activationModifiers, carbonModifiers);
  return true;
}

void HotkeyManager::clearActivationHotkey() {
  unregisterActivationHotkey();
  defaults_.remove(Keys::activationKeyCode);
  defaults_.remove(Keys::activationModifiers);
}

QString HotkeyManager::shortcutString(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  return shortcutString(keyCode, carbonModifiers, platform::X11GlobalHotKeys::shared());
}

QString HotkeyManager::shortcutString(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                      const platform::GlobalHotKeys& layout) {
  using namespace platform::HotKeyModifier;
  QString text;
  if (carbonModifiers & control) text += QStringLiteral("⌃");
  if (carbonModifiers & option) text += QStringLiteral("⌥");
  if (carbonModifiers & shift) text += QStringLiteral("⇧");
  if (carbonModifiers & command) text += QStringLiteral("⌘");
  return text + keyName(keyCode, layout);
}

QString HotkeyManager::keyName(std::uint32_t keyCode) { return keyName(keyCode, platform::X11GlobalHotKeys::shared()); }

QString HotkeyManager::keyName(std::uint32_t keyCode, const platform::GlobalHotKeys& layout) {
  if (auto name = platform::KeyNames::fixedName(keyCode)) return *name;
  if (auto label = layout.keyLabel(keyCode)) return *label;
  return QStringLiteral("?");
}

std::uint32_t HotkeyManager::carbonModifiers(Qt::KeyboardModifiers flags) {
  using namespace platform::HotKeyModifier;
  std::uint32_t mask = 0;
  if (flags & Qt::MetaModifier) mask |= command;
  if (flags & Qt::AltModifier) mask |= option;
  if (flags & Qt::ControlModifier) mask |= control;
  if (flags & Qt::ShiftModifier) mask |= shift;
  return mask;
}

}  // namespace wrenlight
