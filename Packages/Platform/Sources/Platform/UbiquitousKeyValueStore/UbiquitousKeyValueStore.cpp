#include "Platform/UbiquitousKeyValueStore/UbiquitousKeyValueStore.hpp"

#include <QStandardPaths>

#include "Platform/Storage/JsonStringList.hpp"
#include "Platform/UbiquitousKeyValueStore/FileUbiquitousKeyValueStore.hpp"

namespace platform {

UbiquitousKeyValueStore& UbiquitousKeyValueStore::shared() {
  static auto* instance =
      new FileUbiquitousKeyValueStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                      QStringLiteral("/Driftdial/cloud.json"));
  return *instance;
}

std::optional<QStringList> UbiquitousKeyValueStore::stringArray(const QString& key) const {
  auto stored = value(key);
  if (!stored) return std::nullopt;
  return stringListFromJson(*stored);
}

void UbiquitousKeyValueStore::setStringArray(const QString& key, const QStringList& value) {
  setValue(key, jsonFromStringList(value));
}

}  // namespace platform
