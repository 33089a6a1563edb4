#pragma once

#include <map>
#include <set>
#include <utility>

#include "Platform/HotKeys/GlobalHotKeys.hpp"

namespace wrenlight::testing {

// Real hot keys, except that the combinations marked here are refused as if
// another program held them. On X11 a combination another client grabbed never
// reaches the application's windows, so a recorder could not see it typed;
// this lets a test type it and still meet the refusal. Main thread only.
class ConflictingHotKeys final : public platform::GlobalHotKeys {
 public:
  explicit ConflictingHotKeys(platform::GlobalHotKeys& real) : real_(real) {}

  void holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) { held_.insert({keyCode, modifiers}); }

  std::optional<platform::HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                    platform::HotKeyID id) override {
    if (held_.count({keyCode, modifiers})) return std::nullopt;
    const auto ref = real_.registerHotKey(keyCode, modifiers, id);
    if (ref) live_[*ref] = {keyCode, modifiers};
    return ref;
  }
  void unregisterHotKey(platform::HotKeyRef ref) override {
    live_.erase(ref);
    real_.unregisterHotKey(ref);
  }
  bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
    for (const auto& [ref, combination] : live_) {
      if (combination == std::pair{keyCode, modifiers}) return true;
    }
    return false;
  }
  std::uint64_t setPressHandler(PressHandler handler) override { return real_.setPressHandler(std::move(handler)); }
  void clearPressHandler(std::uint64_t token) override { real_.clearPressHandler(token); }
  std::optional<QString> keyLabel(std::uint32_t keyCode) const override { return real_.keyLabel(keyCode); }
  std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const override {
    return real_.keyCodeForScanCode(scanCode);
  }

 private:
  platform::GlobalHotKeys& real_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> held_;
  std::map<platform::HotKeyRef, std::pair<std::uint32_t, std::uint32_t>> live_;
};

}  // namespace wrenlight::testing
