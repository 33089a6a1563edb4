#include "Platform/Storage/JsonStringList.hpp"

namespace platform {

std::optional<QStringList> stringListFromJson(const boost::json::value& value) {
  const auto* array = value.if_array();
  if (!array) return std::nullopt;
  QStringList list;
  list.reserve(static_cast<qsizetype>(array->size()));
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (!text) return std::nullopt;
    list.append(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
  }
  return list;
}

boost::json::value jsonFromStringList(const QStringList& list) {
  boost::json::array array;
  array.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& s : list) array.emplace_back(s.toStdString());
  return array;
}

}  // namespace platform
