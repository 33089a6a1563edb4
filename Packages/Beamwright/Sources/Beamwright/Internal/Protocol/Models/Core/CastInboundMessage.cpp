/*
 * Codes an inbound message through one field table, kFields. toJSON, fromJSON and std::hash all
 * use that table, so the keys, their order and the hashed fields stay in step.
 */
#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("route", &CastInboundMessage::route),
                                         jsonField("payloadUTF8", &CastInboundMessage::payloadUTF8));

}  // namespace

boost::json::value toJSON(const CastInboundMessage& message) { return encodeFields(message, kFields); }

void fromJSON(const JSONNode& node, CastInboundMessage& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright

// Hashes the same two fields that the JSON coding writes.
std::size_t std::hash<beamwright::CastInboundMessage>::operator()(const beamwright::CastInboundMessage& message) const noexcept {
  return beamwright::hashFields(message, beamwright::kFields);
}
