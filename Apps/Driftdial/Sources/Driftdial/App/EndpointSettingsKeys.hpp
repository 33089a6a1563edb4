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

}  // namespace driftdial::EndpointSettingsKeys
