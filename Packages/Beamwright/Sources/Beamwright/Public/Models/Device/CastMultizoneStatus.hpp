#pragma once

// The multizone picture of a group device: its members and casting groups, in the order
// reported, and when the picture was taken (passed in explicitly by its builder). A plain value.

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Models/Device/CastCastingGroup.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneMember.hpp"

namespace beamwright {

class JSONNode;

struct CastMultizoneStatus {
  std::vector<CastMultizoneMember> members;
  std::vector<CastCastingGroup> castingGroups;
  std::chrono::system_clock::time_point lastUpdated;

  friend bool operator==(const CastMultizoneStatus&, const CastMultizoneStatus&) = default;
};

// {"members", "castingGroups", "lastUpdated" (seconds since 1970)}.
boost::json::value toJSON(const CastMultizoneStatus& status);
void fromJSON(const JSONNode& node, CastMultizoneStatus& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastMultizoneStatus> {
  std::size_t operator()(const beamwright::CastMultizoneStatus& status) const noexcept;
};
