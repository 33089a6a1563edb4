#pragma once

// One casting group a device belongs to; same shape as CastMultizoneMember but a distinct
// type. Identified by `id` for list diffing. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastCastingGroup {
  CastDeviceID id;
  std::string name;

  friend bool operator==(const CastCastingGroup&, const CastCastingGroup&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastCastingGroup, (id, name))
};

}  // namespace beamwright
