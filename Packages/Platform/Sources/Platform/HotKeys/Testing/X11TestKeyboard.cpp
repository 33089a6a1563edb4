#include "Platform/HotKeys/Testing/X11TestKeyboard.hpp"

#include "Platform/HotKeys/GlobalHotKeys.hpp"
#include "Platform/HotKeys/KeyNames.hpp"

#include <QDir>
#include <QFile>

#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

QString lockPath() {
  const QString work = qEnvironmentVariable("DRIFTDIAL_TEST_WORK");
  return QDir(work.isEmpty() ? QDir::tempPath() : work).filePath(QStringLiteral("x11-keyboard.lock"));
}

// Another test process's Qt popup (a menu, the cast popover) holds an active
// keyboard grab while it is open, and typed keys would go to it instead of the
// passive hot-key grabs. Waits until nobody holds the keyboard.
void waitForKeyboardUngrabbed(Display* display) {
  const Window root = DefaultRootWindow(display);
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      XUngrabKeyboard(display, CurrentTime);
      XSync(display, False);
      return;
    }
    ::usleep(20'000);
  }
}

}  // namespace

X11TestKeyboard::X11TestKeyboard(const QString& displayName) {
  lockFd_ = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
  const QByteArray name = displayName.toLocal8Bit();
  display_ = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

X11TestKeyboard::~X11TestKeyboard() {
  if (display_) XCloseDisplay(asDisplay(display_));
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

void X11TestKeyboard::tap(unsigned long keysym, bool down) {
  Display* display = asDisplay(display_);
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode != 0) XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
}

bool X11TestKeyboard::type(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (!display_) return false;
  const auto keysym = KeyNames::keysymForKeyCode(keyCode);
  if (!keysym || XKeysymToKeycode(asDisplay(display_), *keysym) == 0) return false;
  waitForKeyboardUngrabbed(asDisplay(display_));
  const std::pair<std::uint32_t, unsigned long> modifierKeys[] = {
      {HotKeyModifier::control, XK_Control_L},
      {HotKeyModifier::option, XK_Alt_L},
      {HotKeyModifier::shift, XK_Shift_L},
      {HotKeyModifier::command, XK_Super_L},
  };
  for (const auto& [bit, sym] : modifierKeys) {
    if (modifiers & bit) tap(sym, true);
  }
  tap(*keysym, true);
  tap(*keysym, false);
  for (auto it = std::rbegin(modifierKeys); it != std::rend(modifierKeys); ++it) {
    if (modifiers & it->first) tap(it->second, false);
  }
  XSync(asDisplay(display_), False);
  return true;
}

void X11TestKeyboard::toggleCapsLock() {
  if (!display_) return;
  tap(XK_Caps_Lock, true);
  tap(XK_Caps_Lock, false);
  XSync(asDisplay(display_), False);
}

}  // namespace platform
