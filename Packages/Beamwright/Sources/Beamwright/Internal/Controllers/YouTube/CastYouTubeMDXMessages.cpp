/*
 * Builds and reads the controller's MDX messages: the fixed status request, a parser that checks
 * namespace, JSON shape, "type" and "data" in turn before turning an inbound event into a session
 * status, and the seconds formatter for the lounge start time. Each function stands alone and
 * keeps no state.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXMessages.hpp"

#include "Beamwright/Public/Core/CastNamespace.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace beamwright {

JSONValue::Object youtubeSessionStatusRequestPayload() { return {{"type", JSONValue("getMdxSessionStatus")}}; }

std::optional<CastYouTubeControllerTypes::SessionStatus> parseSessionStatus(
    const CastSessionTypes::NamespaceEvent& event) {
  if (event.namespace_ != CastNamespace::youtubeMDX()) return std::nullopt;
  JSONValue::Object payload;
  try {
    payload = event.jsonObject();
  } catch (const std::exception&) {
    // Not JSON, not an object, or bytes that are not UTF-8: not a status.
    return std::nullopt;
  }
  const auto type = payload.find("type");
  if (type == payload.end() || type->second.stringValue() == nullptr ||
      *type->second.stringValue() != "mdxSessionStatus") {
    return std::nullopt;
  }
  const auto data = payload.find("data");
  if (data == payload.end() || data->second.objectValue() == nullptr) return std::nullopt;
  const auto& fields = *data->second.objectValue();
  const auto screenID = fields.find("screenId");
  if (screenID == fields.end() || screenID->second.stringValue() == nullptr) {
    // A matching "mdxSessionStatus" whose "data" has no text "screenId" still yields a status,
    // with no screen id, rather than nullopt.
    return CastYouTubeControllerTypes::SessionStatus{std::nullopt};
  }
  return CastYouTubeControllerTypes::SessionStatus{*screenID->second.stringValue()};
}

std::string youtubeSecondsString(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return "0";
  // Below 2^63 a whole number has an exact integer text; above, fixed notation writes its digits.
  if (seconds == std::floor(seconds) && seconds < 9223372036854775808.0) {
    return std::to_string(static_cast<std::int64_t>(seconds));
  }
  char buffer[400];
  // Without a precision, to_chars writes the shortest text that reads back exactly. 12.5 gives
  // "12.5" and 0.00005 gives "5e-05". A whole 1e20 is past the integer branch and comes out fixed
  // as "100000000000000000000". 400 bytes holds the fixed form of the largest double, which has
  // 309 integer digits.
  const auto format = seconds >= 0.0001 ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, format);
  return std::string(buffer, result.ptr);
}

}  // namespace beamwright
