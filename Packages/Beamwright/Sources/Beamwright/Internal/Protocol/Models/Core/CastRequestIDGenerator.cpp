#include "Beamwright/Internal/Protocol/Models/Core/CastRequestIDGenerator.hpp"

#include <cstdint>
#include <limits>

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {

CastRequestID CastRequestIDGenerator::next() {
  if (current.rawValue() == std::numeric_limits<std::int64_t>::max()) {
    throw CastError::unsupportedFeature("Cast request ids exhausted");
  }
  current = CastRequestID{current.rawValue() + 1};
  return current;
}

boost::json::value toJSON(const CastRequestIDGenerator& generator) {
  return JSONObjectWriter().write("current", generator.current).take();
}

void fromJSON(const JSONNode& node, CastRequestIDGenerator& out) {
  JSONObjectReader reader(node);
  reader.read("current", out.current);
}

}  // namespace beamwright
