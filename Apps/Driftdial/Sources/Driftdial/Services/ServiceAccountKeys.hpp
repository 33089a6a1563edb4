#pragma once

#include <QLatin1StringView>

namespace driftdial::ServiceAccountKeys {

// Where the music services keep their accounts; the settings pane reads and clears the same names.

// User defaults: display names of the connected accounts; a service shows as connected while its name is stored.
inline constexpr QLatin1StringView lastfmUsername{"lastfm_username"};
inline constexpr QLatin1StringView spotifyUsername{"spotify_username"};
// Keychain item of the Last.fm session.
inline constexpr const char* lastfmSessionKeyItem = "lastfm_session_key";

}  // namespace driftdial::ServiceAccountKeys
