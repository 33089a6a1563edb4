#pragma once

#include <QString>

namespace driftdial::SettingsKeys {

// User defaults edited in the settings panes and read elsewhere.

// Country code of the panel's home country; absent: detected from the locale.
inline const QString homeCountry = QStringLiteral("homeCountry");
// Minutes of rewind buffer the user picked (15, 30, 60 or 120; default 15). Only shown and stored.
inline const QString bufferSizeMinutes = QStringLiteral("bufferSizeMinutes");
// Song notifications on or off (default off).
inline const QString notificationsEnabled = QStringLiteral("notificationsEnabled");
// Whether the last channel plays again at launch (default off).
inline const QString resumeLastChannel = QStringLiteral("resumeLastChannel");
// Display names of the connected music accounts; a service shows as connected while its name is stored.
inline const QString lastfmUsername = QStringLiteral("lastfm_username");
inline const QString spotifyUsername = QStringLiteral("spotify_username");
// The settings window's last position, "x,y" in screen coordinates.
inline const QString settingsWindowFrame = QStringLiteral("DriftdialSettingsWindow");

// Keychain item of the Last.fm session, removed when the user disconnects.
inline constexpr const char* lastfmSessionKeyItem = "lastfm_session_key";

}  // namespace driftdial::SettingsKeys
