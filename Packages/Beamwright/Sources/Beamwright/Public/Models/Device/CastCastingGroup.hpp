#pragma once

// One casting group a device belongs to; same shape as CastMultizoneMember but a distinct
// type. Identified by `id` for list diffing. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

class JSONNode;

struct CastCastingGroup {
  CastDeviceID id;
  std::string name;

  friend bool operator==(const CastCastingGroup&, const CastCastingGroup&) = default;
};

// {"id", "name"}.
boost::json::value toJSON(const CastCastingGroup& group);
void fromJSON(const JSONNode& node, CastCastingGroup& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastCastingGroup> {
  std::size_t operator()(const beamwright::CastCastingGroup& group) const noexcept;
};
