#include "Beamwright/Internal/Protocol/Codecs/JSONParser.hpp"

#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"

namespace beamwright {
namespace {

// Boost reads a number beyond the double range ("1e999") as infinity; JSON has no such value.
bool hasNonFiniteNumber(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_: return !std::isfinite(value.get_double());
    case boost::json::kind::array:
      for (const auto& element : value.get_array()) {
        if (hasNonFiniteNumber(element)) return true;
      }
      return false;
    case boost::json::kind::object:
      for (const auto& member : value.get_object()) {
        if (hasNonFiniteNumber(member.value())) return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

boost::json::value JSONParser::parse(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, {}, options);
  if (ec) {
    throw JSONDecodingError::dataCorrupted(JSONPath(), "The given data was not valid JSON: " + ec.message());
  }
  if (hasNonFiniteNumber(value)) {
    throw JSONDecodingError::dataCorrupted(JSONPath(), "The given data holds a number that is not representable.");
  }
  return value;
}

}  // namespace beamwright
