#include "Platform/UbiquitousKeyValueStore/UbiquitousKeyValueStore.hpp"

#include <QStandardPaths>

#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"

namespace platform {

UbiquitousKeyValueStore& UbiquitousKeyValueStore::shared() {
  static auto* instance = new FileUbiquitousKeyValueStore(
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Driftdial/cloud.json"));
  return *instance;
}

std::optional<QStringList> UbiquitousKeyValueStore::stringArray(const QString& key) const {
  auto stored = value(key);
  if (!stored || !stored->is_array()) return std::nullopt;
  QStringList list;
  for (const auto& element : stored->get_array()) {
    if (!element.is_string()) return std::nullopt;
    const auto& s = element.get_string();
    list.append(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
  }
  return list;
}

void UbiquitousKeyValueStore::setStringArray(const QString& key, const QStringList& value) {
  boost::json::array array;
  for (const auto& s : value) array.emplace_back(s.toStdString());
  setValue(key, boost::json::value(std::move(array)));
}

}  // namespace platform
