#pragma once

// The multizone picture of a group device: its members and casting groups, in the order
// reported, and when the picture was taken (passed in explicitly by its builder). A plain value.

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Models/Device/CastCastingGroup.hpp"
#include "Beamwright/Public/Models/Device/CastMultizoneMember.hpp"

namespace beamwright {

struct CastMultizoneStatus {
  std::vector<CastMultizoneMember> members;
  std::vector<CastCastingGroup> castingGroups;
  std::chrono::system_clock::time_point lastUpdated;

  friend bool operator==(const CastMultizoneStatus&, const CastMultizoneStatus&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMultizoneStatus, (members, castingGroups, lastUpdated))
};

}  // namespace beamwright
