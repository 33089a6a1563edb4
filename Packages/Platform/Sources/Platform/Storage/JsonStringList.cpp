/*
 * Converts between QStringList and a JSON array of strings, going through std::string in UTF-8
 * both ways. Reading gives nullopt for a non-array or any non-string element; writing always
 * succeeds.
 */
#include "Platform/Storage/JsonStringList.hpp"

#include "Platform/Storage/StoredJson.hpp"

namespace platform {

std::optional<QStringList> stringListFromJson(const boost::json::value& value) {
  const auto strings = stored_json::stringList(value);
  if (!strings) return std::nullopt;
  QStringList list;
  list.reserve(static_cast<qsizetype>(strings->size()));
  for (const auto& text : *strings) list.append(QString::fromStdString(text));
  return list;
}

boost::json::value jsonFromStringList(const QStringList& list) {
  boost::json::array array;
  array.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& s : list) array.emplace_back(s.toStdString());
  return array;
}

}  // namespace platform
