#pragma once

#include "Platform/HotKeys/GlobalHotKeys.hpp"

#include <map>
#include <set>
#include <utility>

namespace platform {

// In-memory GlobalHotKeys for tests: combinations can be marked as held by
// "another program", presses are simulated with press(), labels follow the
// US layout. Main thread only, like the real one.
class FakeGlobalHotKeys final : public GlobalHotKeys {
 public:
  struct Registration {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    HotKeyID id;
  };

  // Makes every later registration of this combination fail.
  void holdElsewhere(std::uint32_t keyCode, std::uint32_t modifiers);

  // Delivers a press of the combination as the system would: to the handler,
  // with the id of its first live registration; false when nothing holds it.
  bool press(std::uint32_t keyCode, std::uint32_t modifiers);

  const std::map<HotKeyRef, Registration>& registrations() const { return registrations_; }
  bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;

  std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override;
  void unregisterHotKey(HotKeyRef ref) override;
  std::uint64_t setPressHandler(PressHandler handler) override;
  void clearPressHandler(std::uint64_t token) override;
  std::optional<QString> keyLabel(std::uint32_t keyCode) const override;

 private:
  std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere_;
  std::map<HotKeyRef, Registration> registrations_;
  HotKeyRef nextRef_ = 1;
  PressHandler handler_;
  std::uint64_t handlerToken_ = 0;
};

}  // namespace platform
