#pragma once

// Payloads and encodings the wire model tests share.

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaInformation.hpp"

#include <string>

namespace beamwright::testing {

// The JSON payload text of `payload` sent on a fixed sender-to-receiver route.
template <typename Payload>
std::string encode(const Payload& payload) {
  const CastMessageRoute route{CastEndpointID{"sender-0"}, CastEndpointID{"receiver-0"}, CastNamespace::heartbeat()};
  return CastMessageJSONCodec::encodePayload(CastOutboundMessage<Payload>{route, payload});
}

// The media session the wire model tests address.
inline const CastMediaSessionID session(7);

// A live MP3 radio stream with a title.
inline CastWire::Media::Information liveInformation() {
  CastWire::Media::Information information;
  information.contentId = "https://radio.test/live.mp3";
  information.contentType = "audio/mpeg";
  information.streamType = CastStreamType::live;
  information.metadata.title = "P3";
  return information;
}

}  // namespace beamwright::testing
