#pragma once

#include <QStringList>
#include <boost/json/value.hpp>

#include <optional>

namespace platform {

// A JSON array of strings as a QStringList: nullopt unless every element is a string.
std::optional<QStringList> stringListFromJson(const boost::json::value& value);
boost::json::value jsonFromStringList(const QStringList& list);

}  // namespace platform
