#pragma once

// Payload of the connection namespace: the CONNECT that opens a virtual connection to an
// endpoint. Sent untracked (no "requestId"). The system builds it as {"type":"CONNECT",
// "origin":{}}; reading accepts any "type" text but needs both keys and an object origin.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/JSONValue.hpp"

namespace beamwright {
class JSONNode;
}  // namespace beamwright

namespace beamwright::CastWire::Connection {

struct ConnectRequest {
  std::string type = "CONNECT";
  JSONValue::Object origin;

  friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

boost::json::value toJSON(const ConnectRequest& request);
void fromJSON(const JSONNode& node, ConnectRequest& out);

}  // namespace beamwright::CastWire::Connection

template <>
struct std::hash<beamwright::CastWire::Connection::ConnectRequest> {
  std::size_t operator()(const beamwright::CastWire::Connection::ConnectRequest& request) const noexcept;
};
