#pragma once

// The package's JSON coding, over Boost.JSON trees. A type T is coded by two free
// functions found by argument-dependent lookup (declare them beside T, in T's namespace):
//
//   boost::json::value toJSON(const T& value);
//   void fromJSON(const JSONNode& node, T& out);   // throws JSONDecodingError
//
// Records usually write them with JSONObjectWriter / JSONObjectReader, one line per field.
// This header provides them for bool, integers, double, strings, dates (whole nanoseconds
// since 1970, exact both ways), UUIDs (upper-case text), the identifier types, RawValueEnum enumerations and
// the containers std::vector, std::set, std::map<string, T>;
// std::optional is handled by the object reader and writer (absent or null = no value,
// no value = member left out). Decoding is strict: a wrong JSON type never converts.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/uuid/uuid.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONNode.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONParser.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONURLCoding.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONWriter.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {

// "a string", "a number", ...: the JSON kind of a value, for error texts.
std::string_view jsonKindName(const boost::json::value& value) noexcept;

// The error for a value of the wrong JSON type: valueNotFound for null, else typeMismatch.
[[noreturn]] void throwTypeMismatch(const JSONNode& node, std::string_view expected);

boost::json::value toJSON(bool value);
boost::json::value toJSON(int value);
boost::json::value toJSON(std::int64_t value);
boost::json::value toJSON(std::uint64_t value);
boost::json::value toJSON(double value);
boost::json::value toJSON(const std::string& value);
boost::json::value toJSON(std::string_view value);
boost::json::value toJSON(const char* value);

void fromJSON(const JSONNode& node, bool& out);
void fromJSON(const JSONNode& node, int& out);
void fromJSON(const JSONNode& node, std::int64_t& out);  // an integral number within range
void fromJSON(const JSONNode& node, std::uint64_t& out);
void fromJSON(const JSONNode& node, double& out);  // any number
void fromJSON(const JSONNode& node, std::string& out);

// Dates as whole nanoseconds since 1970-01-01 UTC: exact in both directions.
boost::json::value toJSON(std::chrono::system_clock::time_point value);
void fromJSON(const JSONNode& node, std::chrono::system_clock::time_point& out);
boost::json::value toJSON(const boost::uuids::uuid& value);
void fromJSON(const JSONNode& node, boost::uuids::uuid& out);

// Declared before any definition so that nested containers find each other.
template <CastIdentifierType T>
boost::json::value toJSON(const T& id);
template <CastIdentifierType T>
void fromJSON(const JSONNode& node, T& out);
template <RawValueEnum E>
boost::json::value toJSON(E value);
template <RawValueEnum E>
void fromJSON(const JSONNode& node, E& out);
template <typename T>
boost::json::value toJSON(const std::vector<T>& values);
template <typename T>
void fromJSON(const JSONNode& node, std::vector<T>& out);
template <typename T>
boost::json::value toJSON(const std::set<T>& values);
template <typename T>
void fromJSON(const JSONNode& node, std::set<T>& out);
template <typename T, typename Compare>
boost::json::value toJSON(const std::map<std::string, T, Compare>& values);
template <typename T, typename Compare>
void fromJSON(const JSONNode& node, std::map<std::string, T, Compare>& out);

// --- identifiers: the bare raw value ---

template <CastIdentifierType T>
boost::json::value toJSON(const T& id) {
  return toJSON(id.rawValue());
}

template <CastIdentifierType T>
void fromJSON(const JSONNode& node, T& out) {
  typename T::RawValue raw{};
  fromJSON(node, raw);
  out = T(std::move(raw));
}

// --- enumerations with raw strings: an unknown text rejects the whole document ---

template <RawValueEnum E>
boost::json::value toJSON(E value) {
  return toJSON(rawValue(value));
}

template <RawValueEnum E>
void fromJSON(const JSONNode& node, E& out) {
  std::string text;
  fromJSON(node, text);
  auto value = fromRawValue<E>(text);
  if (!value) {
    throw JSONDecodingError::dataCorrupted(node.path(),
                                           "Cannot initialize enumeration from invalid String value " + text);
  }
  out = *value;
}

// --- containers ---

// A JSON array of the range's elements, in iteration order.
template <typename Range>
boost::json::value toJSONArray(const Range& values) {
  boost::json::array array;
  array.reserve(values.size());
  for (const auto& value : values) array.push_back(toJSON(value));
  return array;
}

template <typename T>
boost::json::value toJSON(const std::vector<T>& values) {
  return toJSONArray(values);
}

template <typename T>
void fromJSON(const JSONNode& node, std::vector<T>& out) {
  const auto* array = node.value().if_array();
  if (!array) throwTypeMismatch(node, "an array");
  std::vector<T> result;
  result.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    T element{};
    fromJSON(JSONNode((*array)[i], node.path().child(i)), element);
    result.push_back(std::move(element));
  }
  out = std::move(result);
}

template <typename T>
boost::json::value toJSON(const std::set<T>& values) {
  return toJSONArray(values);
}

// A JSON array; duplicates collapse into one member.
template <typename T>
void fromJSON(const JSONNode& node, std::set<T>& out) {
  std::vector<T> elements;
  fromJSON(node, elements);
  out = std::set<T>(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
}

template <typename T, typename Compare>
boost::json::value toJSON(const std::map<std::string, T, Compare>& values) {
  boost::json::object object;
  object.reserve(values.size());
  for (const auto& [key, value] : values) object.emplace(key, toJSON(value));
  return object;
}

template <typename T, typename Compare>
void fromJSON(const JSONNode& node, std::map<std::string, T, Compare>& out) {
  const auto* object = node.value().if_object();
  if (!object) throwTypeMismatch(node, "an object");
  std::map<std::string, T, Compare> result;
  for (const auto& member : *object) {
    const std::string_view key(member.key().data(), member.key().size());
    T value{};
    fromJSON(JSONNode(member.value(), node.path().child(key)), value);
    result.emplace(std::string(key), std::move(value));
  }
  out = std::move(result);
}

// --- whole documents ---

// Compact JSON text of `value`; throws JSONEncodingError for a non-finite number.
template <typename T>
std::string encodeJSONText(const T& value) {
  return JSONWriter::write(toJSON(value));
}

// Parses `text` (depth-limited) and decodes one T from it; throws JSONDecodingError.
template <typename T>
T decodeJSONText(std::string_view text) {
  const boost::json::value document = JSONParser::parse(text);
  const JSONPath root;
  T value{};
  fromJSON(JSONNode(document, root), value);
  return value;
}

}  // namespace beamwright
