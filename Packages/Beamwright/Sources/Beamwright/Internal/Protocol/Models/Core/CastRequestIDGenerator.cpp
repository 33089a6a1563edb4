#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"

#include <cstdint>
#include <limits>

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("current", &CastRequestIDGenerator::current));

}  // namespace

CastRequestID CastRequestIDGenerator::next() {
  if (current.rawValue() == std::numeric_limits<std::int64_t>::max()) {
    throw CastError::unsupportedFeature("Cast request ids exhausted");
  }
  current = CastRequestID{current.rawValue() + 1};
  return current;
}

boost::json::value toJSON(const CastRequestIDGenerator& generator) { return encodeFields(generator, kFields); }

void fromJSON(const JSONNode& node, CastRequestIDGenerator& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright
