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
// Scheme and host of the Spotify web player; recognised songs link to its search page.
inline constexpr std::string_view spotifyWebPlayerBaseURL = "spotifyWebPlayerBaseURL";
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
