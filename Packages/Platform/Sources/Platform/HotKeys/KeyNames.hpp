#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// Tables between the stored virtual key codes and X11 key symbols, and the
// fixed display names of the keys that type no character. Pure functions.
namespace KeyNames {

// The X11 keysym of the key at that position on a US ANSI keyboard.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);

// The printable text a keysym types (Latin-1, keypad and Unicode keysyms);
// nullopt for function, modifier and other non-printing keysyms.
std::optional<QString> textForKeysym(std::uint32_t keysym);

// "↩", "Space", "F1", "←" and the like for keys that type no character.
std::optional<QString> fixedName(std::uint32_t keyCode);

// Text of the key on a US layout, upper-cased: the fallback without a display.
std::optional<QString> usLayoutLabel(std::uint32_t keyCode);

}  // namespace KeyNames
}  // namespace platform
