#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONFields.hpp"

namespace beamwright::CastWire::Connection {
namespace {

constexpr auto kFields =
    std::make_tuple(jsonField("type", &ConnectRequest::type), jsonField("origin", &ConnectRequest::origin));

}  // namespace

boost::json::value toJSON(const ConnectRequest& request) { return encodeFields(request, kFields); }

void fromJSON(const JSONNode& node, ConnectRequest& out) { decodeFields(node, out, kFields); }

}  // namespace beamwright::CastWire::Connection

std::size_t std::hash<beamwright::CastWire::Connection::ConnectRequest>::operator()(
    const beamwright::CastWire::Connection::ConnectRequest& request) const noexcept {
  return beamwright::hashFields(request, beamwright::CastWire::Connection::kFields);
}
