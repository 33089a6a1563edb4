#include "Driftdial/App/Strings.hpp"

#include <boost/json/parse.hpp>

#include <map>
#include <string>

extern const std::string_view kEmbeddedStringsJson;

namespace driftdial {

namespace {

const std::map<std::string, QString, std::less<>>& table() {
  static const auto* strings = [] {
    auto* map = new std::map<std::string, QString, std::less<>>();
    boost::system::error_code error;
    const auto value = boost::json::parse(kEmbeddedStringsJson, error);
    if (error || !value.is_object()) return map;
    for (const auto& [key, text] : value.get_object()) {
      if (!text.is_string()) continue;
      map->emplace(std::string(key), QString::fromUtf8(text.get_string().data(), qsizetype(text.get_string().size())));
    }
    return map;
  }();
  return *strings;
}

}  // namespace

QString Strings::localized(std::string_view key) {
  const auto& strings = table();
  if (const auto found = strings.find(key); found != strings.end()) return found->second;
  return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QString Strings::format(std::string_view key, const QStringList& arguments) { return fill(localized(key), arguments); }

QString Strings::fill(const QString& pattern, const QStringList& arguments) {
  static const QString placeholders[] = {QStringLiteral("%@"), QStringLiteral("%lld"), QStringLiteral("%d")};
  QString out;
  qsizetype next = 0;
  qsizetype position = 0;
  while (position < pattern.size()) {
    bool replaced = false;
    for (const QString& placeholder : placeholders) {
      if (pattern.mid(position, placeholder.size()) == placeholder) {
        out += next < arguments.size() ? arguments[next] : QString();
        ++next;
        position += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += pattern[position++];
  }
  return out;
}

}  // namespace driftdial
