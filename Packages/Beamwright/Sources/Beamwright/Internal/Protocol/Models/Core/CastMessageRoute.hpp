#pragma once

// Where a Cast channel message goes: sending endpoint, receiving endpoint and namespace.
// It travels in the frame envelope, never inside the JSON payload. A plain value.
// (`namespace_`: the field is "namespace", a C++ keyword.)

#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Models/Core/CastEndpointID.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"
#include "Beamwright/Public/Core/CastRecordHashing.hpp"

namespace beamwright {

class JSONNode;

struct CastMessageRoute {
  CastEndpointID sourceID;
  CastEndpointID destinationID;
  CastNamespace namespace_;

  friend bool operator==(const CastMessageRoute&, const CastMessageRoute&) = default;
  BEAMWRIGHT_RECORD(CastMessageRoute, (sourceID, destinationID, namespace_))
};

// {"sourceID", "destinationID", "namespace"}, every key required; never sent on the channel.
boost::json::value toJSON(const CastMessageRoute& route);
void fromJSON(const JSONNode& node, CastMessageRoute& out);

}  // namespace beamwright
