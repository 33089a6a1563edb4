#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QUrl>

#include "Driftdial/Support/EndpointSettingsKeys.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace driftdial {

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

  // The value, or an empty string when absent. Keys: EndpointSettingsKeys.
  QString string(QLatin1StringView key) const;
  // The base URL under key with path appended ("/channels.json"); invalid when the setting is empty.
  QUrl url(QLatin1StringView key, const QString& path = QString()) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace driftdial
