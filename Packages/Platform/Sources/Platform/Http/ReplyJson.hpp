#pragma once

#include <QByteArrayView>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <optional>
#include <string_view>

namespace platform {

// The JSON object a web service's reply body holds, read with a depth limit so
// a hostile reply of nested brackets costs no deep recursion; nullopt for bad
// JSON, a document nested past the limit, or a top level other than an object.
// Pure and Qt-light (header-only), so fuzz targets of the readers build it.
inline constexpr std::size_t kReplyJsonMaxDepth = 32;

inline std::optional<boost::json::object> parseReplyObject(QByteArrayView body) {
  boost::json::parse_options options;
  options.max_depth = kReplyJsonMaxDepth;
  boost::system::error_code ec;
  auto value =
      boost::json::parse(std::string_view(body.data(), static_cast<std::size_t>(body.size())), ec, {}, options);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.get_object());
}

}  // namespace platform
