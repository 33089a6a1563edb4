#pragma once

#include <QLatin1StringView>

namespace driftdial::EndpointSettingsKeys {

// Names of the endpoint settings (Resources/endpoints.json), shared by every
// service that reads one. The hosts themselves live only in that file.

// Base URL of the maker's channel-list host; the document is "<base>/channels.json".
inline constexpr QLatin1StringView channelListBaseURL{"channelListBaseURL"};
// Software-update feed; empty means updates are not configured.
inline constexpr QLatin1StringView updateFeedURL{"updateFeedURL"};
// Now-playing services: scheme and host of each, no trailing path.
inline constexpr QLatin1StringView srOpenApiBaseURL{"srOpenApiBaseURL"};
inline constexpr QLatin1StringView nrkPlaybackMetadataBaseURL{"nrkPlaybackMetadataBaseURL"};
inline constexpr QLatin1StringView bbcSegmentsBaseURL{"bbcSegmentsBaseURL"};
// Last.fm: the web service (the API lives under "/2.0/") and the web-authentication site.
inline constexpr QLatin1StringView lastfmApiBaseURL{"lastfmApiBaseURL"};
inline constexpr QLatin1StringView lastfmAuthBaseURL{"lastfmAuthBaseURL"};
// Last.fm API key and shared secret; empty means Last.fm is not configured.
inline constexpr QLatin1StringView lastfmApiKey{"lastfmApiKey"};
inline constexpr QLatin1StringView lastfmApiSecret{"lastfmApiSecret"};
// Spotify: accounts service, Web API and web player.
inline constexpr QLatin1StringView spotifyAccountsBaseURL{"spotifyAccountsBaseURL"};
inline constexpr QLatin1StringView spotifyApiBaseURL{"spotifyApiBaseURL"};
inline constexpr QLatin1StringView spotifyWebBaseURL{"spotifyWebBaseURL"};
// Spotify client id and secret; empty means Spotify is not configured.
inline constexpr QLatin1StringView spotifyClientId{"spotifyClientId"};
inline constexpr QLatin1StringView spotifyClientSecret{"spotifyClientSecret"};
// Public music-catalogue search (songs with their catalogue page) behind the Apple Music save.
inline constexpr QLatin1StringView musicCatalogBaseURL{"musicCatalogBaseURL"};

}  // namespace driftdial::EndpointSettingsKeys
