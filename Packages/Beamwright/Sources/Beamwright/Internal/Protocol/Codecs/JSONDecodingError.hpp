#pragma once

// The error of every strict JSON decode in the package: malformed text, a missing required
// key, a wrong JSON type, a null where a value is required, or a value outside its
// vocabulary. Callers see it unchanged; layers that need a CastError convert it there.

#include <stdexcept>
#include <string>
#include <string_view>

#include "Beamwright/Internal/Protocol/Codecs/JSONPath.hpp"

namespace beamwright {

class JSONDecodingError : public std::runtime_error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  JSONDecodingError(Kind kind, const JSONPath& path, std::string_view description);

  static JSONDecodingError typeMismatch(const JSONPath& path, std::string_view expected, std::string_view found);
  static JSONDecodingError valueNotFound(const JSONPath& path, std::string_view expected);
  static JSONDecodingError keyNotFound(const JSONPath& path, std::string_view key);
  static JSONDecodingError dataCorrupted(const JSONPath& path, std::string_view description);

  Kind kind() const noexcept { return kind_; }
  // Dotted path of the offending value; "" for the document itself.
  const std::string& path() const noexcept { return path_; }
  const std::string& description() const noexcept { return description_; }

 private:
  Kind kind_;
  std::string path_;
  std::string description_;
};

}  // namespace beamwright
