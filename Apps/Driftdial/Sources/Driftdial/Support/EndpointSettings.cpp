#include "Driftdial/Support/EndpointSettings.hpp"

#include <QFile>
#include <boost/json/parse.hpp>

#include "Driftdial/Support/AppLogging.hpp"

// Generated from Resources/endpoints.json by driftdial_embed_file.
extern const std::string_view kEmbeddedEndpointsJson;

namespace driftdial {

std::optional<EndpointSettings> EndpointSettings::fromJson(std::string_view json) {
  boost::json::parse_options options;
  options.max_depth = 16;
  boost::system::error_code ec;
  const boost::json::value value = boost::json::parse(json, ec, {}, options);
  if (ec || !value.is_object()) return std::nullopt;
  EndpointSettings settings;
  for (const auto& entry : value.get_object()) {
    if (const auto* text = entry.value().if_string()) settings.values_.emplace(entry.key(), *text);
  }
  return settings;
}

EndpointSettings EndpointSettings::load() {
  const QByteArray overridePath = qgetenv(kOverrideVariable);
  if (overridePath.isEmpty()) return fromJson(kEmbeddedEndpointsJson).value_or(EndpointSettings{});
  QFile file(QString::fromLocal8Bit(overridePath));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    if (auto settings = fromJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
      return *settings;
    }
  }
  qCWarning(lcApp).noquote() << "Endpoint settings" << QString::fromLocal8Bit(overridePath)
                             << "unusable; no service is configured";
  return EndpointSettings{};
}

const EndpointSettings& EndpointSettings::shared() {
  static const EndpointSettings settings = load();
  return settings;
}

QString EndpointSettings::string(QLatin1StringView key) const {
  auto it = values_.find(std::string_view(key.data(), static_cast<std::size_t>(key.size())));
  return it == values_.end() ? QString() : QString::fromStdString(it->second);
}

QUrl EndpointSettings::url(QLatin1StringView key, const QString& path) const {
  QString base = string(key);
  if (base.isEmpty()) return {};
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return {};
  return url;
}

}  // namespace driftdial
