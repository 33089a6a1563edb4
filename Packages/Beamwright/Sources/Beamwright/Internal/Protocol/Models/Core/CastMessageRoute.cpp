#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("sourceID", &CastMessageRoute::sourceID),
                                         jsonField("destinationID", &CastMessageRoute::destinationID),
                                         jsonField("namespace", &CastMessageRoute::namespace_));

}  // namespace

boost::json::value toJSON(const CastMessageRoute& route) { return encodeFields(route, kFields); }

void fromJSON(const JSONNode& node, CastMessageRoute& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

std::size_t std::hash<beamwright::CastMessageRoute>::operator()(const beamwright::CastMessageRoute& route) const noexcept {
  return beamwright::hashFields(route, beamwright::kFields);
}
