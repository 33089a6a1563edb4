#include "Driftdial/Support/Strings.hpp"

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

QString format(const char* key, const QStringList& arguments) {
  const QString text = localized(key);
  if (text.contains(QLatin1String("%1"))) {
    // One pass, so "%2" inside an argument is not taken for a placeholder.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit() &&
          text[i + 1] != QLatin1Char('0')) {
        const qsizetype index = text[i + 1].digitValue() - 1;
        out += index < arguments.size() ? arguments[index] : QString();
        ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  static const QString placeholders[] = {QStringLiteral("%@"), QStringLiteral("%lld"), QStringLiteral("%d")};
  QString out;
  qsizetype next = 0;
  qsizetype position = 0;
  while (position < text.size()) {
    bool replaced = false;
    for (const QString& placeholder : placeholders) {
      if (QStringView(text).mid(position).startsWith(placeholder)) {
        out += next < arguments.size() ? arguments[next] : QString();
        ++next;
        position += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[position++];
  }
  return out;
}

}  // namespace driftdial::Strings
