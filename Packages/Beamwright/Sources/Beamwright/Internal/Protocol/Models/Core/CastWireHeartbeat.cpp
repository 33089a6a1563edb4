#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright::CastWire::Heartbeat {
namespace {

constexpr auto kFields = std::make_tuple(jsonField("type", &Message::type));

}  // namespace

boost::json::value toJSON(const Message& message) { return encodeFields(message, kFields); }

void fromJSON(const JSONNode& node, Message& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright::CastWire::Heartbeat
