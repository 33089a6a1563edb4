#pragma once

// One member device of a speaker group; identified by `id` for list diffing. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include "Beamwright/Public/Core/CastJSONRecord.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastMultizoneMember {
  CastDeviceID id;
  std::string name;

  friend bool operator==(const CastMultizoneMember&, const CastMultizoneMember&) = default;
  BEAMWRIGHT_PUBLIC_JSON_RECORD(CastMultizoneMember, (id, name))
};

}  // namespace beamwright
