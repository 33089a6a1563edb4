/*
 * Wraps Boost.JSON for the decoders. parse turns text into a value under a nesting limit, and each
 * field reader looks up one key in an object and reports a missing key or a wrong type as an empty
 * result. The required readers treat JSON null as the wrong type, while optionalString keeps null
 * or absent apart from a wrong type.
 */
#include "DriftdialCore/Support/JsonFields.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

namespace driftdial::json_fields {

namespace {
// The deepest document the core reads is five levels; leave room, stop abuse.
constexpr std::size_t kMaxDepth = 32;

const boost::json::value* find(const boost::json::object& object, std::string_view key) {
  // if_contains returns null for a missing key; otherwise it points into the object and stays
  // valid while the object lives.
  return object.if_contains(key);
}
}  // namespace

std::optional<boost::json::value> parse(std::string_view text) {
  boost::json::parse_options options;
  // Nesting deeper than 32 levels makes parsing fail rather than run on.
  options.max_depth = kMaxDepth;
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(text, error, {}, options);
  // Malformed text, trailing data and nesting that is too deep all come back as nullopt.
  if (error) return std::nullopt;
  return value;
}

std::optional<std::string> requiredString(const boost::json::object& object, std::string_view key) {
  const auto* value = find(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::optional<std::optional<std::string>> optionalString(const boost::json::object& object, std::string_view key) {
  const auto* value = find(object, key);
  // There are three outcomes: an outer nullopt for a wrong type such as a number, an inner nullopt
  // for absent or null, and otherwise the string.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>{std::string(value->get_string())};
}

std::optional<bool> requiredBool(const boost::json::object& object, std::string_view key) {
  const auto* value = find(object, key);
  if (value == nullptr || !value->is_bool()) return std::nullopt;
  return value->get_bool();
}

std::optional<std::int64_t> requiredInt64(const boost::json::object& object, std::string_view key) {
  const auto* value = find(object, key);
  // Boost.JSON stores every integer literal that fits int64 as int64; larger
  // ones become uint64 or double, fractions and exponents double.
  if (value == nullptr || !value->is_int64()) return std::nullopt;
  // So 5 is read, while 5.0, 1e3 and 2^63 are not.
  return value->get_int64();
}

const boost::json::array* requiredArray(const boost::json::object& object, std::string_view key) {
  const auto* value = find(object, key);
  if (value == nullptr) return nullptr;
  // Returns nullptr both when the key is missing and when it holds another type; the pointer is
  // valid as long as `object` is.
  return value->if_array();
}

}  // namespace driftdial::json_fields
