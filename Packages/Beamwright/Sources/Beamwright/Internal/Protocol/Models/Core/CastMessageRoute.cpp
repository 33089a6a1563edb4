/*
 * Codes a route by hand because the member namespace_ is written under the key "namespace". Keys
 * are written, and read, in the order sourceID, destinationID, namespace.
 */
#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"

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
