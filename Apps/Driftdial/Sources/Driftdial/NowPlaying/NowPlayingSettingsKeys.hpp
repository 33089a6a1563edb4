#pragma once

#include <QLatin1StringView>

namespace driftdial::NowPlayingSettingsKeys {

// Whether a song change on the playing channel posts a desktop notification.
inline constexpr QLatin1StringView notificationsEnabled{"notificationsEnabled"};

}  // namespace driftdial::NowPlayingSettingsKeys
