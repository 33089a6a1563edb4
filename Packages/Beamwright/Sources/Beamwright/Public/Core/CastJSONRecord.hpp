#pragma once

// JSON coding of a public record, declared in its header and defined in its source, so a
// public header needs none of the package's coding machinery. Declare it inside the record:
//
//   struct CastImage {
//     boost::urls::url url;
//     std::optional<std::int64_t> width;
//     BEAMWRIGHT_PUBLIC_JSON_RECORD(CastImage, (url, width))
//   };
//
// and define it once in the record's .cpp, inside namespace beamwright:
//
//   BEAMWRIGHT_JSON_RECORD_CODING(CastImage)   // Internal/Protocol/Codecs/JSONRecordCoding.hpp
//
// The coding is the member-wise form of BEAMWRIGHT_JSON_RECORD (every public field one
// member keyed by its name; an absent optional left out); std::hash works as for
// BEAMWRIGHT_RECORD. toJSON / fromJSON are hidden friends, found by argument-dependent
// lookup wherever the record is nested.

#include <boost/json/fwd.hpp>

#include "Beamwright/Public/Core/CastRecordHashing.hpp"

namespace beamwright {
class JSONNode;
}  // namespace beamwright

#define BEAMWRIGHT_PUBLIC_JSON_RECORD(C, Members)     \
  BEAMWRIGHT_RECORD(C, Members)                       \
  friend ::boost::json::value toJSON(const C& value); \
  friend void fromJSON(const ::beamwright::JSONNode& node, C& out);
