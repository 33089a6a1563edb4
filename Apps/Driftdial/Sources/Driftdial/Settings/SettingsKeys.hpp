#pragma once

#include <QLatin1StringView>

#include "Driftdial/NowPlaying/NowPlayingSettingsKeys.hpp"
#include "Driftdial/Services/ServiceAccountKeys.hpp"

namespace driftdial::SettingsKeys {

// User defaults edited in the settings panes and read elsewhere.

// Country code of the panel's home country; absent: detected from the locale.
inline constexpr QLatin1StringView homeCountry{"homeCountry"};
// Minutes of rewind buffer the user picked (15, 30, 60 or 120; default 15). Only shown and stored.
inline constexpr QLatin1StringView bufferSizeMinutes{"bufferSizeMinutes"};
// Whether the last channel plays again at launch (default off).
inline constexpr QLatin1StringView resumeLastChannel{"resumeLastChannel"};
// The settings window's last position, "x,y" in screen coordinates.
inline constexpr QLatin1StringView settingsWindowFrame{"DriftdialSettingsWindow"};

// Keys other areas own, edited here.
inline constexpr QLatin1StringView notificationsEnabled = NowPlayingSettingsKeys::notificationsEnabled;
inline constexpr QLatin1StringView lastfmUsername = ServiceAccountKeys::lastfmUsername;
inline constexpr QLatin1StringView spotifyUsername = ServiceAccountKeys::spotifyUsername;
inline constexpr const char* lastfmSessionKeyItem = ServiceAccountKeys::lastfmSessionKeyItem;

}  // namespace driftdial::SettingsKeys
