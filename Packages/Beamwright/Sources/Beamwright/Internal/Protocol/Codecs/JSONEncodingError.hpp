#pragma once

// The error of the JSON writer: a value JSON cannot represent (a NaN or infinite number).
// It reaches the caller unchanged, never wrapped in CastError.

#include <stdexcept>
#include <string>

namespace beamwright {

class JSONEncodingError : public std::runtime_error {
 public:
  explicit JSONEncodingError(const std::string& description) : std::runtime_error("invalidValue: " + description) {}
};

}  // namespace beamwright
