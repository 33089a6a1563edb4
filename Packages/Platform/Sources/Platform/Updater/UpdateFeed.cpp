#include "Platform/Updater/UpdateFeed.hpp"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace platform::UpdateFeed {
namespace {

// The appcast's namespace (any prefix may be bound to it).
constexpr QStringView kSparkleNamespace = u"http://www.andymatuschak.org/xml-namespaces/sparkle";

bool isSparkle(const QXmlStreamReader& xml, QStringView localName) {
  return xml.name() == localName && xml.namespaceUri() == kSparkleNamespace;
}

QString sparkleAttribute(const QXmlStreamAttributes& attributes, QStringView localName) {
  return attributes.value(kSparkleNamespace.toString(), localName.toString()).toString().trimmed();
}

}  // namespace

std::optional<QString> latestVersion(QByteArrayView document) {
  QXmlStreamReader xml(document.toByteArray());
  std::optional<QString> latest;
  QString shortVersion;
  QString version;
  bool inItem = false;
  const auto finishItem = [&] {
    const QString found = shortVersion.isEmpty() ? version : shortVersion;
    if (!found.isEmpty() && (!latest || compareVersions(found, *latest) > 0)) latest = found;
    shortVersion.clear();
    version.clear();
  };
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (xml.name() == u"item") {
        inItem = true;
      } else if (inItem && isSparkle(xml, u"shortVersionString")) {
        shortVersion = xml.readElementText().trimmed();
      } else if (inItem && isSparkle(xml, u"version")) {
        version = xml.readElementText().trimmed();
      } else if (inItem && xml.name() == u"enclosure") {
        const auto attributes = xml.attributes();
        if (shortVersion.isEmpty()) shortVersion = sparkleAttribute(attributes, u"shortVersionString");
        if (version.isEmpty()) version = sparkleAttribute(attributes, u"version");
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == u"item") {
      inItem = false;
      finishItem();
    }
  }
  if (xml.hasError()) return std::nullopt;
  return latest;
}

int compareVersions(const QString& a, const QString& b) {
  const QStringList left = a.split(u'.');
  const QStringList right = b.split(u'.');
  const auto count = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < count; ++i) {
    const qulonglong l = i < left.size() ? left[i].toULongLong() : 0;
    const qulonglong r = i < right.size() ? right[i].toULongLong() : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

}  // namespace platform::UpdateFeed
