#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace platform {
class GlobalHotKeys;
}

namespace wrenlight {

// A small floating window that records one key combination for the activation
// hot key. While recording, every key press of the application comes here and
// goes no further: Escape alone cancels, a key without Control, Option, Shift
// or Command (or one outside the hot keys' key table) beeps and recording goes
// on, anything else is the combination
// (key code and HotkeyManager modifier mask). Cancel, Escape and the window's
// close button report a cancel (both values nullopt). onComplete runs exactly
// once; the window is then hidden, not closed.
//
// Main thread only. Its owner may destroy it from onComplete only through
// deleteLater() (complete() still hides the window afterwards). `keyboard`
// maps the window system's keys to stored key codes and must outlive it.
class ShortcutRecorderWindow : public QWidget {
 public:
  using Completion = std::function<void(std::optional<std::uint32_t> keyCode, std::optional<std::uint32_t> modifiers)>;

  static constexpr std::uint32_t escapeKeyCode = 53;

  explicit ShortcutRecorderWindow(Completion onComplete);
  ShortcutRecorderWindow(Completion onComplete, const platform::GlobalHotKeys& keyboard);
  ~ShortcutRecorderWindow() override;

  void showAndRecord();
  bool isRecording() const { return monitor_ != nullptr; }
  bool didComplete() const { return didComplete_; }

 protected:
  // The window's close button: a cancel while not yet completed.
  void closeEvent(QCloseEvent* event) override;

 private:
  class KeyMonitor;

  void layoutContent();
  void startMonitor();
  void handle(const QKeyEvent& event);
  void complete(std::optional<std::uint32_t> keyCode, std::optional<std::uint32_t> modifiers);
  void cancelPressed();

  const Completion onComplete_;
  const platform::GlobalHotKeys& keyboard_;
  std::unique_ptr<KeyMonitor> monitor_;
  bool didComplete_ = false;
};

}  // namespace wrenlight
