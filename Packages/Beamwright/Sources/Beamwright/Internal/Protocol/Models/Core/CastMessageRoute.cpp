#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastMessageRoute& route) {
  return JSONObjectWriter()
      .write("sourceID", route.sourceID)
      .write("destinationID", route.destinationID)
      .write("namespace", route.namespace_)
      .take();
}

void fromJSON(const JSONNode& node, CastMessageRoute& out) {
  JSONObjectReader reader(node);
  reader.read("sourceID", out.sourceID);
  reader.read("destinationID", out.destinationID);
  reader.read("namespace", out.namespace_);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMessageRoute>::operator()(const beamwright::CastMessageRoute& route) const noexcept {
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, route.sourceID);
  beamwright::hashCombineValue(seed, route.destinationID);
  beamwright::hashCombineValue(seed, route.namespace_);
  return seed;
}
