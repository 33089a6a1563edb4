#pragma once

// Parses JSON text into a Boost.JSON tree, strictly: no comments, no trailing commas,
// valid UTF-8 only, and at most kMaxDepth levels of nesting so hostile input cannot
// exhaust the stack of the decoders that walk the tree. Pure; callable from any thread.

#include <cstddef>
#include <string_view>

#include <boost/json/value.hpp>

namespace beamwright {

class JSONParser {
 public:
  static constexpr std::size_t kMaxDepth = 64;

  // Throws JSONDecodingError (dataCorrupted) for text that is not one JSON value.
  static boost::json::value parse(std::string_view text);
};

}  // namespace beamwright
