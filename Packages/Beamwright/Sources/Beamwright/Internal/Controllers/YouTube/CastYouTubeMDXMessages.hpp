#pragma once
// The YouTube controller's messages on the MDX namespace and its text forms: the status
// request it sends, the status it reads from an inbound event, and the start-time text
// the lounge service takes. Pure functions.

#include "Beamwright/Public/Controllers/YouTube/CastYouTubeControllerTypes.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"

#include <optional>
#include <string>

namespace beamwright {

// {"type": "getMdxSessionStatus"}; sent tracked, so the session adds "requestId".
JSONValue::Object youtubeSessionStatusRequestPayload();

// The status an "mdxSessionStatus" message on the MDX namespace carries: its
// "data"."screenId" text (empty included), or a status without screen id when "data" has
// none. nullopt for any other namespace, type or payload, and for "data" that is no object.
std::optional<CastYouTubeControllerTypes::SessionStatus> parseSessionStatus(
    const CastSessionTypes::NamespaceEvent& event);

// Seconds as the lounge service reads them: "0" for NaN, infinities and negatives; whole
// numbers without fraction ("90"); otherwise the shortest text that reads back the same,
// plain from 0.0001 up ("12.5", "0.25"), in exponent form below ("5e-05").
std::string youtubeSecondsString(double seconds);

}  // namespace beamwright
