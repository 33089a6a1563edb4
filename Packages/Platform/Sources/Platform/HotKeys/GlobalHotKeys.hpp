#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Modifier bits of a hot key, in the values the stored settings use.
namespace HotKeyModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
}  // namespace HotKeyModifier

// What a press reports: the four-character signature and the number the
// registrant chose.
struct HotKeyID {
  std::uint32_t signature = 0;
  std::uint32_t id = 0;
  bool operator==(const HotKeyID&) const = default;
};

// Handle of one registration; never 0.
using HotKeyRef = std::uint64_t;

// System-wide key combinations. Key codes are the ANSI virtual key codes the
// settings store (18 = the "1" key, 0 = "A"), modifiers the HotKeyModifier bits.
//
// Used on the main thread only. There is one press handler at a time: a later
// setPressHandler replaces the earlier one, and clearPressHandler only removes
// the handler its token names, so an old owner going away never silences a
// newer one. The handler is called synchronously from the event loop and may
// register, unregister or replace handlers while it runs.
class GlobalHotKeys {
 public:
  using PressHandler = std::function<void(HotKeyID)>;

  virtual ~GlobalHotKeys() = default;

  // Grabs the combination; nullopt when the system refuses it (another
  // program holds it, or the key does not exist on this keyboard).
  virtual std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) = 0;
  virtual void unregisterHotKey(HotKeyRef ref) = 0;

  // Answers a token for clearPressHandler.
  virtual std::uint64_t setPressHandler(PressHandler handler) = 0;
  virtual void clearPressHandler(std::uint64_t token) = 0;

  // The character the key types in the current keyboard layout without
  // modifiers, upper-cased; nullopt when it types nothing printable.
  virtual std::optional<QString> keyLabel(std::uint32_t keyCode) const = 0;

  // The stored key code of a key the window system reported by its native
  // scan code (an X11 keycode), mapped as registerHotKey maps the other way;
  // nullopt for a key outside the table or without a display.
  virtual std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const {
    (void)scanCode;
    return std::nullopt;
  }
};

}  // namespace platform
