#pragma once

#include "Platform/HotKeys/GlobalHotKeys.hpp"

#include <memory>

namespace platform {

// GlobalHotKeys over X11 passive key grabs on the root window.
//
// Owns a private Xlib connection (its own XOpenDisplay, never Qt's), whose
// events are read through a QSocketNotifier on the main thread's event loop.
// Each combination is grabbed four times, with and without NumLock and
// CapsLock, so the lock keys do not hide a press. A combination another client
// already grabbed fails to register (the X server answers BadAccess). A
// combination whose last registration goes is free for other clients when
// unregisterHotKey returns. Holding a key down reports one press, not one per
// auto-repeat.
//
// Without a reachable display every registration fails and labels fall back to
// the US layout. Main thread only.
class X11GlobalHotKeys final : public GlobalHotKeys {
 public:
  // displayName empty: $DISPLAY.
  explicit X11GlobalHotKeys(const QString& displayName = {});
  ~X11GlobalHotKeys() override;
  X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
  X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

  // The process's connection, opened on first use and kept to the end.
  static X11GlobalHotKeys& shared();

  bool isConnected() const;

  std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override;
  void unregisterHotKey(HotKeyRef ref) override;
  std::uint64_t setPressHandler(PressHandler handler) override;
  void clearPressHandler(std::uint64_t token) override;
  std::optional<QString> keyLabel(std::uint32_t keyCode) const override;
  std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
