#pragma once

// Payload of the heartbeat namespace: {"type":"PING"} or {"type":"PONG"}, always untracked.
// Any other "type" (or none) fails to decode, and the caller then treats the message as no
// heartbeat message.

#include <array>
#include <string_view>

#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright::CastWire::Heartbeat {

// Declared before Message so its raw values are known where Message's coding is compiled.
enum class MessageType { ping, pong };

}  // namespace beamwright::CastWire::Heartbeat

template <>
struct beamwright::RawValueTable<beamwright::CastWire::Heartbeat::MessageType> {
  static constexpr std::array<std::string_view, 2> values{"PING", "PONG"};
};

namespace beamwright::CastWire::Heartbeat {

struct Message {
  using MessageType = Heartbeat::MessageType;

  MessageType type = MessageType::ping;

  friend bool operator==(const Message&, const Message&) = default;
  BEAMWRIGHT_JSON_RECORD(Message, (type))
};

}  // namespace beamwright::CastWire::Heartbeat
