/*
 * Builds JSONDecodingError messages. Each factory fills a fixed description pattern for its kind.
 * The constructor renders the kind name, the quoted path when it is not empty, and the description
 * into the what() text, and it also keeps the three parts separately.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"

namespace beamwright {
namespace {

std::string_view kindName(JSONDecodingError::Kind kind) {
  switch (kind) {
    case JSONDecodingError::Kind::typeMismatch:
      return "typeMismatch";
    case JSONDecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case JSONDecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case JSONDecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
  }
  // Fallback for a kind value outside the enum, labelled like dataCorrupted.
  return "dataCorrupted";
}

std::string render(JSONDecodingError::Kind kind, const std::string& path, std::string_view description) {
  std::string text(kindName(kind));
  // The document root has an empty path, so its message reads like: keyNotFound: No value
  // associated with key "type".
  if (!path.empty()) text += " at \"" + path + '"';
  text += ": ";
  text += description;
  return text;
}

}  // namespace

JSONDecodingError::JSONDecodingError(Kind kind, const JSONPath& path, std::string_view description)
    : std::runtime_error(render(kind, path.toString(), description)),
      kind_(kind),
      path_(path.toString()),
      description_(description) {}

JSONDecodingError JSONDecodingError::typeMismatch(const JSONPath& path, std::string_view expected,
                                                  std::string_view found) {
  // Given expected "a string" and found "a number", this produces: Expected to decode a string but
  // found a number instead.
  return {Kind::typeMismatch, path,
          "Expected to decode " + std::string(expected) + " but found " + std::string(found) + " instead."};
}

JSONDecodingError JSONDecodingError::valueNotFound(const JSONPath& path, std::string_view expected) {
  return {Kind::valueNotFound, path, "Expected " + std::string(expected) + " value but found null instead."};
}

JSONDecodingError JSONDecodingError::keyNotFound(const JSONPath& path, std::string_view key) {
  return {Kind::keyNotFound, path, "No value associated with key \"" + std::string(key) + "\"."};
}

JSONDecodingError JSONDecodingError::dataCorrupted(const JSONPath& path, std::string_view description) {
  return {Kind::dataCorrupted, path, description};
}

}  // namespace beamwright
