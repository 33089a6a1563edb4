#pragma once

// A request-id counter: `current` is the last id handed out, 0 before the first. A plain
// value; the process's CastRequestIDSequence counts with one, under its lock. Its JSON form
// {"current": n} (key required) is never sent on the channel.

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"

namespace beamwright {

struct CastRequestIDGenerator {
  CastRequestID current{0};

  // current + 1, stored and returned. Never wraps: once the largest id has been handed out
  // it throws CastError::unsupportedFeature and keeps `current`, so no id is ever reused.
  CastRequestID next();

  friend bool operator==(const CastRequestIDGenerator&, const CastRequestIDGenerator&) = default;
  BEAMWRIGHT_JSON_RECORD(CastRequestIDGenerator, (current))
};

}  // namespace beamwright
