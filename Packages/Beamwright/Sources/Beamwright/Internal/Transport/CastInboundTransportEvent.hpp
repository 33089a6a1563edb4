#pragma once
// CastInboundTransportEvent: one item of a transport's event stream: a
// received text or binary message, or the end of the connection's read loop
// (`closed` when the device ended the stream, `failure` with the error that
// stopped it). After `closed` or `failure` the stream ends. A plain value.

#include "Beamwright/Internal/Protocol/Models/Core/CastInboundMessage.hpp"
#include "Beamwright/Internal/Transport/CastInboundBinaryMessage.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <cstdint>
#include <variant>

namespace beamwright {

class CastInboundTransportEvent {
  using Payload = std::variant<CastInboundMessage, CastInboundBinaryMessage, CastError, std::monostate>;

 public:
  enum class Kind : std::uint8_t { utf8, binary, failure, closed };

  static CastInboundTransportEvent utf8(CastInboundMessage message) {
    return CastInboundTransportEvent(Payload(std::in_place_index<0>, std::move(message)));
  }
  static CastInboundTransportEvent binary(CastInboundBinaryMessage message) {
    return CastInboundTransportEvent(Payload(std::in_place_index<1>, std::move(message)));
  }
  static CastInboundTransportEvent failure(CastError error) {
    return CastInboundTransportEvent(Payload(std::in_place_index<2>, std::move(error)));
  }
  static CastInboundTransportEvent closed() { return CastInboundTransportEvent(Payload(std::in_place_index<3>)); }

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  // The payload of the matching case, else null.
  const CastInboundMessage* message() const noexcept { return std::get_if<0>(&payload_); }
  const CastInboundBinaryMessage* binaryMessage() const noexcept { return std::get_if<1>(&payload_); }
  const CastError* error() const noexcept { return std::get_if<2>(&payload_); }

  bool operator==(const CastInboundTransportEvent&) const = default;

 private:
  explicit CastInboundTransportEvent(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace beamwright
