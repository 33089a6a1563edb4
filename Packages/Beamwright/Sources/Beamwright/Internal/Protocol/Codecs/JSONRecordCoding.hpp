#pragma once

// JSON coding derived from a record's fields: every public field is one member keyed by the
// field's name, in declaration order, read and written through JSONObjectReader and
// JSONObjectWriter (a std::optional without a value is left out and reads as absent when
// missing or null; any other field is required; unknown members are ignored). Declare it
// inside the record:
//
//   struct LaunchRequest {
//     CastReceiverMessageType type;
//     CastAppID appId;
//     BEAMWRIGHT_JSON_RECORD(LaunchRequest, (type, appId))
//   };
//
// which describes the fields (Boost.Describe; std::hash then works, CastRecordHashing.hpp)
// and adds toJSON / fromJSON as hidden friends, found by argument-dependent lookup wherever
// the record is nested. Public records declare the same coding with
// BEAMWRIGHT_PUBLIC_JSON_RECORD and define it in their .cpp (Public/Core/CastJSONRecord.hpp).
// Records whose keys differ from their member names, or whose form is
// not member-wise, write toJSON / fromJSON by hand with the same reader and writer.

#include <boost/describe/members.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/CastRecordHashing.hpp"

#define BEAMWRIGHT_JSON_RECORD(C, Members)                                                         \
  BEAMWRIGHT_RECORD(C, Members)                                                                    \
  friend ::boost::json::value toJSON(const C& value) { return ::beamwright::recordToJSON(value); } \
  friend void fromJSON(const ::beamwright::JSONNode& node, C& out) { ::beamwright::recordFromJSON(node, out); }

// Defines the coding a public header declared with BEAMWRIGHT_PUBLIC_JSON_RECORD
// (Public/Core/CastJSONRecord.hpp); write it in the record's .cpp, inside namespace beamwright.
#define BEAMWRIGHT_JSON_RECORD_CODING(C)                                                    \
  ::boost::json::value toJSON(const C& value) { return ::beamwright::recordToJSON(value); } \
  void fromJSON(const ::beamwright::JSONNode& node, C& out) { ::beamwright::recordFromJSON(node, out); }

namespace beamwright {

template <typename T>
using RecordMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

template <typename T>
boost::json::value recordToJSON(const T& record) {
  JSONObjectWriter writer;
  boost::mp11::mp_for_each<RecordMembers<T>>([&](auto member) { writer.write(member.name, record.*member.pointer); });
  return writer.take();
}

template <typename T>
void recordFromJSON(const JSONNode& node, T& out) {
  const JSONObjectReader reader(node);
  boost::mp11::mp_for_each<RecordMembers<T>>([&](auto member) { reader.read(member.name, out.*member.pointer); });
}

}  // namespace beamwright
