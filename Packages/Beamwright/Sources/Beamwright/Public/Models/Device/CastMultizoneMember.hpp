#pragma once

// One member device of a speaker group; identified by `id` for list diffing. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

class JSONNode;

struct CastMultizoneMember {
  CastDeviceID id;
  std::string name;

  friend bool operator==(const CastMultizoneMember&, const CastMultizoneMember&) = default;
};

// {"id", "name"}.
boost::json::value toJSON(const CastMultizoneMember& member);
void fromJSON(const JSONNode& node, CastMultizoneMember& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastMultizoneMember> {
  std::size_t operator()(const beamwright::CastMultizoneMember& member) const noexcept;
};
