#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

boost::json::value toJSON(const CastInboundMessage& message) {
  return JSONObjectWriter().write("route", message.route).write("payloadUTF8", message.payloadUTF8).take();
}

void fromJSON(const JSONNode& node, CastInboundMessage& out) {
  JSONObjectReader reader(node);
  reader.read("route", out.route);
  reader.read("payloadUTF8", out.payloadUTF8);
}

}  // namespace beamwright

std::size_t std::hash<beamwright::CastInboundMessage>::operator()(
    const beamwright::CastInboundMessage& message) const noexcept {
  std::size_t seed = std::hash<beamwright::CastMessageRoute>{}(message.route);
  beamwright::hashCombineValue(seed, message.payloadUTF8);
  return seed;
}
