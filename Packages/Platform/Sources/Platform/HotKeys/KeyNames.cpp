#include "Platform/HotKeys/KeyNames.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

namespace platform::KeyNames {
namespace {

struct KeyCodeSym {
  std::uint32_t keyCode;
  std::uint32_t keysym;
};

// Virtual key codes of an ANSI keyboard, by position, and what the key means
// on a US layout. Sorted by key code.
constexpr std::array kKeyCodeSyms{
    KeyCodeSym{0, XK_a},
    KeyCodeSym{1, XK_s},
    KeyCodeSym{2, XK_d},
    KeyCodeSym{3, XK_f},
    KeyCodeSym{4, XK_h},
    KeyCodeSym{5, XK_g},
    KeyCodeSym{6, XK_z},
    KeyCodeSym{7, XK_x},
    KeyCodeSym{8, XK_c},
    KeyCodeSym{9, XK_v},
    KeyCodeSym{11, XK_b},
    KeyCodeSym{12, XK_q},
    KeyCodeSym{13, XK_w},
    KeyCodeSym{14, XK_e},
    KeyCodeSym{15, XK_r},
    KeyCodeSym{16, XK_y},
    KeyCodeSym{17, XK_t},
    KeyCodeSym{18, XK_1},
    KeyCodeSym{19, XK_2},
    KeyCodeSym{20, XK_3},
    KeyCodeSym{21, XK_4},
    KeyCodeSym{22, XK_6},
    KeyCodeSym{23, XK_5},
    KeyCodeSym{24, XK_equal},
    KeyCodeSym{25, XK_9},
    KeyCodeSym{26, XK_7},
    KeyCodeSym{27, XK_minus},
    KeyCodeSym{28, XK_8},
    KeyCodeSym{29, XK_0},
    KeyCodeSym{30, XK_bracketright},
    KeyCodeSym{31, XK_o},
    KeyCodeSym{32, XK_u},
    KeyCodeSym{33, XK_bracketleft},
    KeyCodeSym{34, XK_i},
    KeyCodeSym{35, XK_p},
    KeyCodeSym{36, XK_Return},
    KeyCodeSym{37, XK_l},
    KeyCodeSym{38, XK_j},
    KeyCodeSym{39, XK_apostrophe},
    KeyCodeSym{40, XK_k},
    KeyCodeSym{41, XK_semicolon},
    KeyCodeSym{42, XK_backslash},
    KeyCodeSym{43, XK_comma},
    KeyCodeSym{44, XK_slash},
    KeyCodeSym{45, XK_n},
    KeyCodeSym{46, XK_m},
    KeyCodeSym{47, XK_period},
    KeyCodeSym{48, XK_Tab},
    KeyCodeSym{49, XK_space},
    KeyCodeSym{50, XK_grave},
    KeyCodeSym{51, XK_BackSpace},
    KeyCodeSym{53, XK_Escape},
    KeyCodeSym{55, XK_Super_L},
    KeyCodeSym{56, XK_Shift_L},
    KeyCodeSym{57, XK_Caps_Lock},
    KeyCodeSym{58, XK_Alt_L},
    KeyCodeSym{59, XK_Control_L},
    KeyCodeSym{65, XK_KP_Decimal},
    KeyCodeSym{67, XK_KP_Multiply},
    KeyCodeSym{69, XK_KP_Add},
    KeyCodeSym{71, XK_Num_Lock},
    KeyCodeSym{75, XK_KP_Divide},
    KeyCodeSym{76, XK_KP_Enter},
    KeyCodeSym{78, XK_KP_Subtract},
    KeyCodeSym{81, XK_KP_Equal},
    KeyCodeSym{82, XK_KP_0},
    KeyCodeSym{83, XK_KP_1},
    KeyCodeSym{84, XK_KP_2},
    KeyCodeSym{85, XK_KP_3},
    KeyCodeSym{86, XK_KP_4},
    KeyCodeSym{87, XK_KP_5},
    KeyCodeSym{88, XK_KP_6},
    KeyCodeSym{89, XK_KP_7},
    KeyCodeSym{91, XK_KP_8},
    KeyCodeSym{92, XK_KP_9},
    KeyCodeSym{96, XK_F5},
    KeyCodeSym{97, XK_F6},
    KeyCodeSym{98, XK_F7},
    KeyCodeSym{99, XK_F3},
    KeyCodeSym{100, XK_F8},
    KeyCodeSym{101, XK_F9},
    KeyCodeSym{103, XK_F11},
    KeyCodeSym{105, XK_F13},
    KeyCodeSym{107, XK_F14},
    KeyCodeSym{109, XK_F10},
    KeyCodeSym{111, XK_F12},
    KeyCodeSym{113, XK_F15},
    KeyCodeSym{114, XK_Insert},
    KeyCodeSym{115, XK_Home},
    KeyCodeSym{116, XK_Prior},
    KeyCodeSym{117, XK_Delete},
    KeyCodeSym{118, XK_F4},
    KeyCodeSym{119, XK_End},
    KeyCodeSym{120, XK_F2},
    KeyCodeSym{121, XK_Next},
    KeyCodeSym{122, XK_F1},
    KeyCodeSym{123, XK_Left},
    KeyCodeSym{124, XK_Right},
    KeyCodeSym{125, XK_Down},
    KeyCodeSym{126, XK_Up},
};

struct KeyCodeName {
  std::uint32_t keyCode;
  const char* name;
};

constexpr std::array kFixedNames{
    KeyCodeName{36, "↩"},    KeyCodeName{48, "⇥"},    KeyCodeName{49, "Space"}, KeyCodeName{51, "⌫"},
    KeyCodeName{53, "⎋"},    KeyCodeName{96, "F5"},   KeyCodeName{97, "F6"},    KeyCodeName{98, "F7"},
    KeyCodeName{99, "F3"},   KeyCodeName{100, "F8"},  KeyCodeName{101, "F9"},   KeyCodeName{103, "F11"},
    KeyCodeName{109, "F10"}, KeyCodeName{111, "F12"}, KeyCodeName{115, "↖"},    KeyCodeName{116, "⇞"},
    KeyCodeName{117, "⌦"},   KeyCodeName{118, "F4"},  KeyCodeName{119, "↘"},    KeyCodeName{120, "F2"},
    KeyCodeName{121, "⇟"},   KeyCodeName{122, "F1"},  KeyCodeName{123, "←"},    KeyCodeName{124, "→"},
    KeyCodeName{125, "↓"},   KeyCodeName{126, "↑"},
};

// Keypad keysyms type the character of their label.
constexpr std::array<std::pair<std::uint32_t, char>, 16> kKeypadText{{
    {XK_KP_0, '0'},
    {XK_KP_1, '1'},
    {XK_KP_2, '2'},
    {XK_KP_3, '3'},
    {XK_KP_4, '4'},
    {XK_KP_5, '5'},
    {XK_KP_6, '6'},
    {XK_KP_7, '7'},
    {XK_KP_8, '8'},
    {XK_KP_9, '9'},
    {XK_KP_Decimal, '.'},
    {XK_KP_Multiply, '*'},
    {XK_KP_Add, '+'},
    {XK_KP_Subtract, '-'},
    {XK_KP_Divide, '/'},
    {XK_KP_Equal, '='},
}};

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) {
  const auto* it = std::lower_bound(kKeyCodeSyms.begin(), kKeyCodeSyms.end(), keyCode,
                                    [](const KeyCodeSym& e, std::uint32_t c) { return e.keyCode < c; });
  if (it == kKeyCodeSyms.end() || it->keyCode != keyCode) return std::nullopt;
  return it->keysym;
}

std::optional<QString> textForKeysym(std::uint32_t keysym) {
  // Latin-1 keysyms equal their code point; 0x01000000 + code point is the
  // Unicode range (control characters excluded in both).
  if ((keysym >= 0x21 && keysym <= 0x7e) || (keysym >= 0xa1 && keysym <= 0xff)) {
    return QString(QChar(static_cast<char16_t>(keysym)));
  }
  if (keysym >= 0x010000a0 && keysym <= 0x0110ffff) {
    const char32_t codePoint = keysym - 0x01000000;
    return QString::fromUcs4(&codePoint, 1);
  }
  for (const auto& [sym, text] : kKeypadText) {
    if (sym == keysym) return QString(QChar(text));
  }
  return std::nullopt;
}

std::optional<QString> fixedName(std::uint32_t keyCode) {
  for (const auto& entry : kFixedNames) {
    if (entry.keyCode == keyCode) return QString::fromUtf8(entry.name);
  }
  return std::nullopt;
}

std::optional<QString> usLayoutLabel(std::uint32_t keyCode) {
  const auto keysym = keysymForKeyCode(keyCode);
  if (!keysym) return std::nullopt;
  const auto text = textForKeysym(*keysym);
  if (!text) return std::nullopt;
  return text->toUpper();
}

}  // namespace platform::KeyNames
