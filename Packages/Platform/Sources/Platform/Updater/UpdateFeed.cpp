/*
 * Adapts the Qt-free appcast reader to Qt types: the feed bytes are viewed as a string_view
 * without copying, and versions come back as QString.
 */
#include "Platform/Updater/UpdateFeed.hpp"

#include "Platform/Updater/AppcastVersions.hpp"

namespace platform::UpdateFeed {

std::optional<QString> latestVersion(QByteArrayView document) {
  const auto latest = appcast::latestVersion(
      std::string_view(reinterpret_cast<const char*>(document.data()), static_cast<std::size_t>(document.size())));
  if (!latest) return std::nullopt;
  return QString::fromStdString(*latest);
}

int compareVersions(const QString& a, const QString& b) {
  // Both versions are converted to std::string; the sign of the result is the appcast
  // comparison's.
  return appcast::compareVersions(a.toStdString(), b.toStdString());
}

}  // namespace platform::UpdateFeed
