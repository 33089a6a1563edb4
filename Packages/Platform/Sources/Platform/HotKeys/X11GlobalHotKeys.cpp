#include "Platform/HotKeys/X11GlobalHotKeys.hpp"

#include "Platform/HotKeys/KeyNames.hpp"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <map>
#include <set>

// Xlib's macros (KeyPress, None, Bool, ...) collide with Qt names: include it last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform {
namespace {

// Xlib reports protocol errors through one process-wide callback. While a grab
// is being tried, errors of our own connection are caught here; anything else
// goes on to the handler that was installed before.
Display* gTrapDisplay = nullptr;
int gTrappedError = 0;
XErrorHandler gPreviousHandler = nullptr;

int trapError(Display* display, XErrorEvent* event) {
  if (display == gTrapDisplay) {
    if (gTrappedError == 0) gTrappedError = event->error_code;
    return 0;
  }
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// Runs `requests` on `display` and answers the first X error they caused (0: none).
template <typename Requests>
int withErrorTrap(Display* display, Requests&& requests) {
  XSync(display, False);
  gTrapDisplay = display;
  gTrappedError = 0;
  gPreviousHandler = XSetErrorHandler(trapError);
  requests();
  XSync(display, False);
  XSetErrorHandler(gPreviousHandler);
  gTrapDisplay = nullptr;
  gPreviousHandler = nullptr;
  return gTrappedError;
}

unsigned int xModifiers(std::uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & HotKeyModifier::shift) mask |= ShiftMask;
  if (modifiers & HotKeyModifier::control) mask |= ControlMask;
  if (modifiers & HotKeyModifier::option) mask |= Mod1Mask;
  if (modifiers & HotKeyModifier::command) mask |= Mod4Mask;
  return mask;
}

// The modifier bit the server binds Num_Lock to (Mod2 on common layouts).
unsigned int numLockMask(Display* display) {
  unsigned int mask = 0;
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

bool isAscii(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0x7f) return false;
  }
  return true;
}

}  // namespace

struct X11GlobalHotKeys::Impl {
  struct Registration {
    HotKeyID id;
    unsigned int keycode;
    unsigned int modifiers;
  };

  Display* display = nullptr;
  Window root = 0;
  unsigned int numLock = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  std::map<HotKeyRef, Registration> registrations;
  HotKeyRef nextRef = 1;
  PressHandler handler;
  std::uint64_t handlerToken = 0;
  std::set<unsigned int> keysDown;

  unsigned int relevantModifiers() const { return (ShiftMask | ControlMask | Mod1Mask | Mod4Mask) & ~numLock; }

  std::array<unsigned int, 4> lockVariants() const { return {0u, LockMask, numLock, numLock | LockMask}; }

  bool heldByUs(unsigned int keycode, unsigned int modifiers) const {
    for (const auto& [ref, reg] : registrations) {
      if (reg.keycode == keycode && reg.modifiers == modifiers) return true;
    }
    return false;
  }

  bool grab(unsigned int keycode, unsigned int modifiers) {
    const int error = withErrorTrap(display, [&] {
      for (unsigned int variant : lockVariants()) {
        XGrabKey(display, static_cast<int>(keycode), modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
      }
    });
    if (error == 0) return true;
    // BadAccess on any variant: another client holds the combination. Drop the
    // variants that did succeed so nothing half-registered stays behind.
    withErrorTrap(display, [&] { ungrab(keycode, modifiers); });
    return false;
  }

  void ungrab(unsigned int keycode, unsigned int modifiers) {
    for (unsigned int variant : lockVariants()) {
      XUngrabKey(display, static_cast<int>(keycode), modifiers | variant, root);
    }
  }

  // Xlib may already hold events it read during a round trip; the socket
  // notifier would not fire for those, so drain after every round trip too.
  void scheduleDrain() {
    QTimer::singleShot(0, notifier.get(), [this] { drain(); });
  }

  void drain() {
    while (display && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyRelease) {
        keysDown.erase(event.xkey.keycode);
      } else if (event.type == KeyPress) {
        onPress(event.xkey);
      }
    }
  }

  void onPress(const XKeyEvent& key) {
    // With detectable auto-repeat a held key sends presses without releases.
    if (!keysDown.insert(key.keycode).second) return;
    const unsigned int state = key.state & relevantModifiers();
    for (const auto& [ref, reg] : registrations) {
      if (reg.keycode == key.keycode && reg.modifiers == state) {
        // A copy: the handler may replace itself or unregister while it runs.
        if (auto current = handler) current(reg.id);
        return;
      }
    }
  }
};

X11GlobalHotKeys::X11GlobalHotKeys(const QString& displayName) : impl_(std::make_unique<Impl>()) {
  const QByteArray name = displayName.toLocal8Bit();
  impl_->display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
  if (!impl_->display) return;
  impl_->root = DefaultRootWindow(impl_->display);
  impl_->numLock = numLockMask(impl_->display);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl_->display, True, &supported);
  impl_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(impl_->display), QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                   [impl = impl_.get()] { impl->drain(); });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
  if (!impl_->display) return;
  impl_->notifier.reset();
  XCloseDisplay(impl_->display);  // releases every grab of this connection
}

X11GlobalHotKeys& X11GlobalHotKeys::shared() {
  static auto* instance = new X11GlobalHotKeys();
  return *instance;
}

bool X11GlobalHotKeys::isConnected() const { return impl_->display != nullptr; }

std::optional<HotKeyRef> X11GlobalHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) {
  if (!impl_->display) return std::nullopt;
  const auto keysym = KeyNames::keysymForKeyCode(keyCode);
  if (!keysym) return std::nullopt;
  const unsigned int keycode = XKeysymToKeycode(impl_->display, *keysym);
  if (keycode == 0) return std::nullopt;
  const unsigned int mask = xModifiers(modifiers);
  // One grab per combination; further registrations of it share that grab.
  if (!impl_->heldByUs(keycode, mask) && !impl_->grab(keycode, mask)) {
    impl_->scheduleDrain();
    return std::nullopt;
  }
  const HotKeyRef ref = impl_->nextRef++;
  impl_->registrations.emplace(ref, Impl::Registration{id, keycode, mask});
  impl_->scheduleDrain();
  return ref;
}

void X11GlobalHotKeys::unregisterHotKey(HotKeyRef ref) {
  const auto it = impl_->registrations.find(ref);
  if (it == impl_->registrations.end()) return;
  const Impl::Registration reg = it->second;
  impl_->registrations.erase(it);
  if (!impl_->heldByUs(reg.keycode, reg.modifiers)) {
    impl_->ungrab(reg.keycode, reg.modifiers);
    // A round trip, not a flush: a flushed request may still wait in the
    // server's queue for this client while another client's grab, sent after
    // we return, is served first and refused.
    XSync(impl_->display, False);
  }
}

std::uint64_t X11GlobalHotKeys::setPressHandler(PressHandler handler) {
  impl_->handler = std::move(handler);
  return ++impl_->handlerToken;
}

void X11GlobalHotKeys::clearPressHandler(std::uint64_t token) {
  if (token == impl_->handlerToken) impl_->handler = nullptr;
}

std::optional<QString> X11GlobalHotKeys::keyLabel(std::uint32_t keyCode) const {
  const auto keysym = KeyNames::keysymForKeyCode(keyCode);
  if (!keysym) return std::nullopt;
  const KeyCode keycode = impl_->display ? XKeysymToKeycode(impl_->display, *keysym) : 0;
  if (keycode == 0) return KeyNames::usLayoutLabel(keyCode);
  // Like an ASCII-capable layout: the first group that types ASCII wins, else
  // the first that types anything.
  std::optional<QString> first;
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    for (int level = 0; level < 2; ++level) {
      const KeySym sym = XkbKeycodeToKeysym(impl_->display, keycode, group, level);
      if (sym == NoSymbol) continue;
      const auto text = KeyNames::textForKeysym(static_cast<std::uint32_t>(sym));
      if (!text) continue;
      if (isAscii(*text)) return text->toUpper();
      if (!first) first = text->toUpper();
      break;
    }
  }
  return first;
}

std::optional<std::uint32_t> X11GlobalHotKeys::keyCodeForScanCode(std::uint32_t scanCode) const {
  if (!impl_->display || scanCode == 0) return std::nullopt;
  // Stored key codes lie below 128; the first whose keysym sits on this key wins.
  for (std::uint32_t keyCode = 0; keyCode < 128; ++keyCode) {
    const auto keysym = KeyNames::keysymForKeyCode(keyCode);
    if (keysym && XKeysymToKeycode(impl_->display, *keysym) == scanCode) return keyCode;
  }
  return std::nullopt;
}

}  // namespace platform
