#pragma once

// Writes a Boost.JSON tree as compact JSON text in the package's one output form:
// "/" escaped as "\/", control characters escaped, other text as is; 64-bit integers exact;
// a double without a fractional part as an integer literal ("5", not "5.0" or "5E0");
// other doubles in their shortest round-trip form. Pure; callable from any thread.

#include <string>

#include <boost/json/value.hpp>

namespace beamwright {

class JSONWriter {
 public:
  // Throws JSONEncodingError for a NaN or infinite number.
  static std::string write(const boost::json::value& value);
  static void append(std::string& out, const boost::json::value& value);
};

}  // namespace beamwright
