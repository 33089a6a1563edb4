#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"

#include "Platform/HotKeys/KeyNames.hpp"

namespace platform {

void FakeGlobalHotKeys::holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
  heldElsewhere_.emplace(keyCode, modifiers);
}

bool FakeGlobalHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
  for (const auto& [ref, reg] : registrations_) {
    if (reg.keyCode == keyCode && reg.modifiers == modifiers) {
      if (auto current = handler_) current(reg.id);
      return true;
    }
  }
  return false;
}

bool FakeGlobalHotKeys::isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
  for (const auto& [ref, reg] : registrations_) {
    if (reg.keyCode == keyCode && reg.modifiers == modifiers) return true;
  }
  return false;
}

std::optional<HotKeyRef> FakeGlobalHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                           HotKeyID id) {
  if (heldElsewhere_.contains({keyCode, modifiers}) || !KeyNames::keysymForKeyCode(keyCode)) {
    return std::nullopt;
  }
  const HotKeyRef ref = nextRef_++;
  registrations_.emplace(ref, Registration{keyCode, modifiers, id});
  return ref;
}

void FakeGlobalHotKeys::unregisterHotKey(HotKeyRef ref) { registrations_.erase(ref); }

std::uint64_t FakeGlobalHotKeys::setPressHandler(PressHandler handler) {
  handler_ = std::move(handler);
  return ++handlerToken_;
}

void FakeGlobalHotKeys::clearPressHandler(std::uint64_t token) {
  if (token == handlerToken_) handler_ = nullptr;
}

std::optional<QString> FakeGlobalHotKeys::keyLabel(std::uint32_t keyCode) const {
  return KeyNames::usLayoutLabel(keyCode);
}

}  // namespace platform
