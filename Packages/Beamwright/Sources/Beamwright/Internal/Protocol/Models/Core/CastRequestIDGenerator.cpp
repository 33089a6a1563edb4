/*
 * Advances the counter by one per call. It checks for the int64 maximum first, so the signed
 * addition cannot overflow; for example, current 41 returns and stores 42.
 */
#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"

#include <cstdint>
#include <limits>

#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {

CastRequestID CastRequestIDGenerator::next() {
  if (current.rawValue() == std::numeric_limits<std::int64_t>::max()) {
    throw CastError::unsupportedFeature("Cast request ids exhausted");
  }
  current = CastRequestID{current.rawValue() + 1};
  return current;
}

}  // namespace beamwright
