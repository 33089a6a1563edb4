#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace driftdial::json_fields {

// Strict field readers shared by the core's JSON decoders. Each answers
// nullopt when the key is missing or holds the wrong JSON type, so a decoder
// can reject the whole document on the first bad field.

// Parses a whole document with a nesting limit; nullopt on malformed JSON.
std::optional<boost::json::value> parse(std::string_view text);

std::optional<std::string> requiredString(const boost::json::object& object, std::string_view key);

// Missing or null gives an engaged outer optional holding nullopt; any other
// non-string value gives nullopt (the document is rejected).
std::optional<std::optional<std::string>> optionalString(const boost::json::object& object, std::string_view key);

std::optional<bool> requiredBool(const boost::json::object& object, std::string_view key);

// A JSON integer that fits int64: 2.0, 2.5 and "2" are all rejected.
std::optional<std::int64_t> requiredInt64(const boost::json::object& object, std::string_view key);

const boost::json::array* requiredArray(const boost::json::object& object, std::string_view key);

// Decodes every element with `decode` (value -> optional<T>); one failure
// fails the whole array.
template <typename Decode, typename T = typename std::invoke_result_t<Decode, const boost::json::value&>::value_type>
std::optional<std::vector<T>> decodeAll(const boost::json::array& array, Decode decode) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    auto decoded = decode(element);
    if (!decoded) return std::nullopt;
    out.push_back(std::move(*decoded));
  }
  return out;
}

}  // namespace driftdial::json_fields
