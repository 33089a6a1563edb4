#pragma once

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::stored_json {

// Reading the JSON files kept on disk (the settings file, the cloud store file
// and the string lists inside them), kept free of Qt so it can be fuzzed on its
// own. Pure functions: no I/O; callable from any thread. What another program
// or a crash left in the file decides nothing beyond "this value is absent".

inline constexpr std::size_t kMaxDepth = 64;

// Settings values that JSON cannot carry plainly are wrapped in a one-member
// object: {"$data": "<base64>"} for bytes, {"$json": value} for arbitrary JSON.
inline constexpr std::string_view kDataTag = "$data";
inline constexpr std::string_view kJsonTag = "$json";

// Numbers too large for a double parse as infinity, which the JSON writer
// would put back as "Infinity", an invalid document that the next load would
// throw away whole. Such a number becomes null: one value lost, not the file.
inline void replaceNonFiniteNumbers(boost::json::value& value) {
  if (auto* d = value.if_double()) {
    if (!std::isfinite(*d)) value = nullptr;
  } else if (auto* array = value.if_array()) {
    for (auto& element : *array) replaceNonFiniteNumbers(element);
  } else if (auto* object = value.if_object()) {
    for (auto& member : *object) replaceNonFiniteNumbers(member.value());
  }
}

// The document's top-level object; nullopt for anything else (bad JSON, too deep, another type).
inline std::optional<boost::json::object> parseObject(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec, {}, options);
  if (ec || !value.is_object()) return std::nullopt;
  replaceNonFiniteNumbers(value);  // depth is bounded by kMaxDepth
  return std::move(value.as_object());
}

// The object as a JSON document that parseObject() reads back equal.
inline std::string serialize(boost::json::object object) {
  boost::json::value value(std::move(object));
  replaceNonFiniteNumbers(value);
  return boost::json::serialize(value);
}

// An array whose every element is a string; else nullopt.
inline std::optional<std::vector<std::string>> stringList(const boost::json::value& value) {
  const auto* array = value.if_array();
  if (!array) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(array->size());
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (!text) return std::nullopt;
    list.emplace_back(*text);
  }
  return list;
}

// A number, or a boolean as 0/1; else nullopt.
inline std::optional<double> number(const boost::json::value& value) {
  if (const auto* i = value.if_int64()) return static_cast<double>(*i);
  if (const auto* u = value.if_uint64()) return static_cast<double>(*u);
  if (const auto* d = value.if_double()) return *d;
  if (const auto* b = value.if_bool()) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

// An integer (a too large unsigned one saturates), a double truncated toward
// zero, or a boolean as 0/1; else 0.
inline std::int64_t integer(const boost::json::value& value) {
  if (const auto* i = value.if_int64()) return *i;
  if (const auto* u = value.if_uint64()) {
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(*u);
  }
  const auto n = number(value);
  // Out-of-range doubles would be undefined behaviour in the cast.
  if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return 0;
  return static_cast<std::int64_t>(*n);
}

// The inner value of the one-member wrapper object {"<tag>": ...}; else nullptr.
inline const boost::json::value* unwrap(const boost::json::value& value, std::string_view tag) {
  const auto* object = value.if_object();
  if (!object || object->size() != 1) return nullptr;
  return object->if_contains(tag);
}

}  // namespace platform::stored_json
