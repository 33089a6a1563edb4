#pragma once

// JSON coding derived from a record's fields: every public field is one member keyed by the
// field's name, in declaration order. A std::optional field without a value is left out and
// reads as absent when missing or null; any other field is required (missing: keyNotFound;
// null: valueNotFound, except a JSONValue field, which holds the null). Unknown members are
// ignored. Declare it inside the record:
//
//   struct LaunchRequest {
//     CastReceiverMessageType type;
//     CastAppID appId;
//     BEAMWRIGHT_JSON_RECORD(LaunchRequest, (type, appId))
//   };
//
// which describes the fields (Boost.Describe; std::hash then works, CastRecordHashing.hpp)
// and adds toJSON / fromJSON as hidden friends,
// found by argument-dependent lookup wherever the record is nested. Field values are coded
// by their own toJSON / fromJSON (JSONCoding.hpp), with two extras that have no overload of
// their own: a URL as its text (decoding rejects text that is not a URI reference) and a
// system_clock time point as whole nanoseconds since 1970 (exact in both directions).

#include <chrono>
#include <optional>
#include <type_traits>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/url/url.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONNode.hpp"
#include "Beamwright/Public/Core/CastRecordHashing.hpp"

#define BEAMWRIGHT_JSON_RECORD(C, Members)                                                                 \
  BEAMWRIGHT_RECORD(C, Members)                                                                            \
  friend ::boost::json::value toJSON(const C& value) { return ::beamwright::recordToJSON(value); }        \
  friend void fromJSON(const ::beamwright::JSONNode& node, C& out) { ::beamwright::recordFromJSON(node, out); }

namespace beamwright {

boost::json::value fieldToJSON(const boost::urls::url& value);
void fieldFromJSON(const JSONNode& node, boost::urls::url& out);
boost::json::value fieldToJSON(std::chrono::system_clock::time_point value);
void fieldFromJSON(const JSONNode& node, std::chrono::system_clock::time_point& out);

template <typename T>
boost::json::value fieldToJSON(const T& value) {
  return toJSON(value);
}

template <typename T>
void fieldFromJSON(const JSONNode& node, T& out) {
  fromJSON(node, out);
}

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename T>
boost::json::value recordToJSON(const T& record) {
  boost::json::object object;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto member) {
    const auto& field = record.*member.pointer;
    using Field = std::decay_t<decltype(field)>;
    if constexpr (detail::IsOptional<Field>::value) {
      if (field) object[member.name] = fieldToJSON(*field);
    } else {
      object[member.name] = fieldToJSON(field);
    }
  });
  return object;
}

template <typename T>
void recordFromJSON(const JSONNode& node, T& out) {
  const auto* object = node.value().if_object();
  if (!object) throwTypeMismatch(node, "an object");
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto member) {
    auto& field = out.*member.pointer;
    using Field = std::decay_t<decltype(field)>;
    const boost::json::value* value = object->if_contains(member.name);
    if constexpr (detail::IsOptional<Field>::value) {
      if (!value || value->is_null()) {
        field.reset();
        return;
      }
      typename Field::value_type decoded{};
      fieldFromJSON(JSONNode(*value, node.path().child(member.name)), decoded);
      field = std::move(decoded);
    } else {
      if (!value) throw JSONDecodingError::keyNotFound(node.path(), member.name);
      fieldFromJSON(JSONNode(*value, node.path().child(member.name)), field);
    }
  });
}

}  // namespace beamwright
