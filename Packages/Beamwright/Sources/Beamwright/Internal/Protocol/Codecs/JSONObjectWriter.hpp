#pragma once

// Builds one JSON object field by field:
//
//   return JSONObjectWriter().write("type", request.type).write("sessionId", request.sessionId).take();
//
// A std::optional without a value is left out (never written as null). Values are coded by
// their toJSON overloads (JSONCoding.hpp). Single use; not shared between threads.

#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

namespace beamwright {

class JSONObjectWriter {
 public:
  template <typename T>
  JSONObjectWriter& write(std::string_view key, const T& value) {
    object_[key] = toJSON(value);
    return *this;
  }

  template <typename T>
  JSONObjectWriter& write(std::string_view key, const std::optional<T>& value) {
    if (value) object_[key] = toJSON(*value);
    return *this;
  }

  // An already coded member (for example a nested object built by hand).
  JSONObjectWriter& writeValue(std::string_view key, boost::json::value value) {
    object_[key] = std::move(value);
    return *this;
  }

  boost::json::value take() { return boost::json::value(std::move(object_)); }

 private:
  boost::json::object object_;
};

}  // namespace beamwright
