#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace driftdial {

// Names of the endpoint settings, shared by every service that reads one.
namespace EndpointKeys {
// Base URL of the maker's channel-list host; the document is "<base>/channels.json".
inline constexpr std::string_view channelListBaseURL = "channelListBaseURL";
// Software-update feed; empty means updates are not configured.
inline constexpr std::string_view updateFeedURL = "updateFeedURL";
// Now-playing services: scheme and host of each, no trailing path.
inline constexpr std::string_view srOpenApiBaseURL = "srOpenApiBaseURL";
inline constexpr std::string_view nrkPlaybackMetadataBaseURL = "nrkPlaybackMetadataBaseURL";
inline constexpr std::string_view bbcSegmentsBaseURL = "bbcSegmentsBaseURL";
// Last.fm: the web service (the API lives under "/2.0/") and the web-authentication site.
inline constexpr std::string_view lastfmApiBaseURL = "lastfmApiBaseURL";
inline constexpr std::string_view lastfmAuthBaseURL = "lastfmAuthBaseURL";
// Last.fm API key and shared secret; empty means Last.fm is not configured.
inline constexpr std::string_view lastfmApiKey = "lastfmApiKey";
inline constexpr std::string_view lastfmApiSecret = "lastfmApiSecret";
// Spotify: accounts service, Web API and web player.
inline constexpr std::string_view spotifyAccountsBaseURL = "spotifyAccountsBaseURL";
inline constexpr std::string_view spotifyApiBaseURL = "spotifyApiBaseURL";
inline constexpr std::string_view spotifyWebBaseURL = "spotifyWebBaseURL";
// Spotify client id and secret; empty means Spotify is not configured.
inline constexpr std::string_view spotifyClientId = "spotifyClientId";
inline constexpr std::string_view spotifyClientSecret = "spotifyClientSecret";
// Public music-catalogue search (songs with their catalogue page) behind the Apple Music save.
inline constexpr std::string_view musicCatalogBaseURL = "musicCatalogBaseURL";
}  // namespace EndpointKeys

// The bundle's endpoint settings: host names and base URLs of every outside
// service and their API keys (empty in the repository: an empty key means the
// service is not configured). A flat JSON object of strings, compiled in from
// Resources/endpoints.json. DRIFTDIAL_ENDPOINTS=/path/file.json replaces it
// whole, so tests can point every service at loopback; an override that cannot
// be read gives empty settings rather than falling back to the real hosts.
// Immutable after loading; safe to read from any thread.
class EndpointSettings {
 public:
  static constexpr const char* kOverrideVariable = "DRIFTDIAL_ENDPOINTS";

  // Loaded on first use from the override or the bundled file, kept for the process.
  static const EndpointSettings& shared();
  static EndpointSettings load();
  // nullopt unless the text is a JSON object; non-string members are ignored.
  static std::optional<EndpointSettings> fromJson(std::string_view json);

  // The value, or an empty string when absent.
  QString string(std::string_view key) const;
  // The base URL under key with path appended ("/channels.json"); invalid when the setting is empty.
  QUrl url(std::string_view key, const QString& path = QString()) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace driftdial
