#pragma once
// How the runtime's custom-namespace messages become the session's public
// values: the route's namespace, the texts of its endpoint ids and the
// payload as received. Pure functions.

#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include <variant>

namespace beamwright {

inline CastSessionTypes::NamespaceMessage namespaceMessage(const CastInboundMessage& message) {
  return {message.route.namespace_, message.route.sourceID.rawValue(), message.route.destinationID.rawValue(),
          message.payloadUTF8};
}

inline CastSessionTypes::NamespaceEvent namespaceEvent(const CastNamespaceInboundEvent& inbound) {
  if (const auto* text = std::get_if<CastInboundMessage>(&inbound)) {
    return {text->route.namespace_, text->route.sourceID.rawValue(), text->route.destinationID.rawValue(),
            CastSessionTypes::NamespacePayload::utf8(text->payloadUTF8)};
  }
  const auto& binary = std::get<CastInboundBinaryMessage>(inbound);
  return {binary.route.namespace_, binary.route.sourceID.rawValue(), binary.route.destinationID.rawValue(),
          CastSessionTypes::NamespacePayload::binary(binary.payloadBinary)};
}

}  // namespace beamwright
