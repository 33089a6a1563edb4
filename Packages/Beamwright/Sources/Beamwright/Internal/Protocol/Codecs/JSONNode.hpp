#pragma once

// One value of a parsed JSON document together with its path, handed to fromJSON overloads.
// Borrowed: it refers to the document and to its parent's path, so it lives only for the
// decode call that made it.

#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONPath.hpp"

namespace beamwright {

class JSONNode {
 public:
  JSONNode(const boost::json::value& value, const JSONPath& path) noexcept : value_(value), path_(path) {}

  const boost::json::value& value() const noexcept { return value_; }
  const JSONPath& path() const noexcept { return path_; }

 private:
  const boost::json::value& value_;
  JSONPath path_;
};

}  // namespace beamwright
