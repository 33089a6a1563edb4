#pragma once

#include <QLatin1StringView>

namespace wrenlight::HotkeySettingsKeys {

// Five channel ids, index = slot; the empty string marks an empty slot.
inline constexpr QLatin1StringView hotkeyChannels{"hotkeyChannels"};
// Key code and modifier mask of the activation key; the code's presence means one is set.
inline constexpr QLatin1StringView activationKeyCode{"activationHotkeyKeyCode"};
inline constexpr QLatin1StringView activationModifiers{"activationHotkeyModifiers"};

}  // namespace wrenlight::HotkeySettingsKeys
