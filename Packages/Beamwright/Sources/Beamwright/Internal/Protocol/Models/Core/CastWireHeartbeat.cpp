/*
 * Codes a heartbeat as an object whose only key is "type", written through JSONObjectWriter and
 * read through JSONObjectReader.
 */
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONObjectReader.hpp"
#include "Beamwright/Internal/Protocol/Codecs/JSONObjectWriter.hpp"

namespace beamwright::CastWire::Heartbeat {

boost::json::value toJSON(const Message& message) { return JSONObjectWriter().write("type", message.type).take(); }

void fromJSON(const JSONNode& node, Message& out) {
  JSONObjectReader reader(node);
  reader.read("type", out.type);
}

}  // namespace beamwright::CastWire::Heartbeat
