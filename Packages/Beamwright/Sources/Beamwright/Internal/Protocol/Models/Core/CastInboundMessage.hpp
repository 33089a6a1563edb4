#pragma once

// One received text message: its route and its JSON payload exactly as received. Not
// parsed here: every consumer decodes `payloadUTF8` itself. A plain value.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Models/Core/CastMessageRoute.hpp"

namespace beamwright {

struct CastInboundMessage {
  CastMessageRoute route;
  std::string payloadUTF8;

  friend bool operator==(const CastInboundMessage&, const CastInboundMessage&) = default;
};

// {"route", "payloadUTF8"}, both required; never sent on the channel.
boost::json::value toJSON(const CastInboundMessage& message);
void fromJSON(const JSONNode& node, CastInboundMessage& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastInboundMessage> {
  std::size_t operator()(const beamwright::CastInboundMessage& message) const noexcept;
};
