/*
 * Codes CONNECT requests as {"type", "origin"} and hashes them from the same two fields.
 */
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright::CastWire::Connection {

boost::json::value toJSON(const ConnectRequest& request) {
  return JSONObjectWriter().write("type", request.type).write("origin", request.origin).take();
}

void fromJSON(const JSONNode& node, ConnectRequest& out) {
  JSONObjectReader reader(node);
  reader.read("type", out.type);
  reader.read("origin", out.origin);
}

}  // namespace beamwright::CastWire::Connection

std::size_t std::hash<beamwright::CastWire::Connection::ConnectRequest>::operator()(
    const beamwright::CastWire::Connection::ConnectRequest& request) const noexcept {
  // Starts from seed 0 and mixes in type, then origin. Equal requests therefore give equal hashes.
  std::size_t seed = 0;
  beamwright::hashCombineValue(seed, request.type);
  // origin is an object, hashed by wrapping it in a JSONValue and taking hashValue.
  beamwright::hashCombine(seed, beamwright::JSONValue(request.origin).hashValue());
  return seed;
}
