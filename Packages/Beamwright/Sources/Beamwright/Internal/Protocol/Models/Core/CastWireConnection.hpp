#pragma once

// Payload of the connection namespace: the CONNECT that opens a virtual connection to an
// endpoint. Sent untracked (no "requestId"). The system builds it as {"type":"CONNECT",
// "origin":{}}; reading accepts any "type" text but needs both keys and an object origin.

#include <string>

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"

namespace beamwright::CastWire::Connection {

struct ConnectRequest {
  std::string type = "CONNECT";
  JSONValue::Object origin;

  friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
  BEAMWRIGHT_JSON_RECORD(ConnectRequest, (type, origin))
};

}  // namespace beamwright::CastWire::Connection
