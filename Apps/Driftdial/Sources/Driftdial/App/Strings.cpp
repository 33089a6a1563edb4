#include "Driftdial/App/Strings.hpp"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

extern const std::string_view kEmbeddedStringsJson;

namespace driftdial::Strings {

namespace {

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> strings = [] {
    QHash<QString, QString> out;
    const auto document = QJsonDocument::fromJson(
        QByteArray::fromRawData(kEmbeddedStringsJson.data(), static_cast<qsizetype>(kEmbeddedStringsJson.size())));
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it.value().isString()) out.insert(it.key(), it.value().toString());
    }
    return out;
  }();
  return strings;
}

}  // namespace

QString localized(const QString& key) { return table().value(key, key); }

QString localized(const char* key) { return localized(QString::fromUtf8(key)); }

}  // namespace driftdial::Strings
