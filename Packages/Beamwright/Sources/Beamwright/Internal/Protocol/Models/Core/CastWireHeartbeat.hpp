#pragma once

// Payload of the heartbeat namespace: {"type":"PING"} or {"type":"PONG"}, always untracked.
// Any other "type" (or none) fails to decode, and the caller then treats the message as no
// heartbeat message.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {
class JSONNode;
}  // namespace beamwright

namespace beamwright::CastWire::Heartbeat {

struct Message {
  enum class MessageType { ping, pong };

  MessageType type = MessageType::ping;

  friend bool operator==(const Message&, const Message&) = default;
};

boost::json::value toJSON(const Message& message);
void fromJSON(const JSONNode& node, Message& out);

}  // namespace beamwright::CastWire::Heartbeat

template <>
struct beamwright::RawValueTable<beamwright::CastWire::Heartbeat::Message::MessageType> {
  static constexpr std::array<std::string_view, 2> values{"PING", "PONG"};
};

template <>
struct std::hash<beamwright::CastWire::Heartbeat::Message> {
  std::size_t operator()(const beamwright::CastWire::Heartbeat::Message& message) const noexcept {
    return std::hash<beamwright::CastWire::Heartbeat::Message::MessageType>{}(message.type);
  }
};
