#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// The sandbox display's keyboard, held by one test at a time: types key
// combinations through XTest on a connection of its own, as a user would.
//
// Construction blocks on a lock file ($DRIFTDIAL_TEST_WORK/x11-keyboard.lock)
// so test processes that grab keys or type never overlap on the one display;
// the lock is released on destruction. Main thread only.
class X11TestKeyboard {
 public:
  explicit X11TestKeyboard(const QString& displayName = {});
  ~X11TestKeyboard();
  X11TestKeyboard(const X11TestKeyboard&) = delete;
  X11TestKeyboard& operator=(const X11TestKeyboard&) = delete;

  bool isConnected() const { return display_ != nullptr; }

  // Presses the modifiers (HotKeyModifier bits), then the key, and releases
  // them in reverse order. False when the key has no X key code.
  bool type(std::uint32_t keyCode, std::uint32_t modifiers);

  // Presses and releases Caps Lock, toggling the lock state.
  void toggleCapsLock();

 private:
  void tap(unsigned long keysym, bool down);

  void* display_ = nullptr;  // Display*, kept out of this header
  int lockFd_ = -1;
};

}  // namespace platform
