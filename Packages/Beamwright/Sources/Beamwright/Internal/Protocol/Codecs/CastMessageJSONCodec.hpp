#pragma once

// The one JSON codec of the Cast wire payloads. Stateless: every call builds and drops its
// own tree, so any thread or strand may call it at once.
//
// Encoding writes the payload only (the route travels in the frame envelope), compact, with
// absent optionals left out, "/" written as "\/", integral doubles as integers; a NaN or
// infinite number throws JSONEncodingError unchanged, and text that is not UTF-8 throws
// CastError::invalidResponse("Failed to encode UTF-8 payload string").
// Decoding parses with a depth limit and decodes strictly; JSONDecodingError reaches the
// caller unchanged (malformed text, missing required key, wrong type, unknown enum text).

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastOutboundMessage.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"

namespace beamwright {

class CastMessageJSONCodec {
 public:
  template <typename Payload>
  static std::string encodePayload(const CastOutboundMessage<Payload>& message) {
    return encodeTree(toJSON(message.payload));
  }

  template <typename Record>
  static Record decodePayload(std::string_view text) {
    return decodeJSONText<Record>(text);
  }

  // The payload text of an already built tree, with the same rules and errors as encodePayload.
  static std::string encodeTree(const boost::json::value& tree);

  // `payloadText` (a JSON object) with its "requestId" set to `id`, replacing any it had.
  // Works on the parsed tree, so other integers of the payload stay exact (no trip through
  // JSONValue's doubles). Not an object: JSONDecodingError; result not UTF-8:
  // CastError::invalidResponse("Failed to encode JSON object payload").
  static std::string encodeWithRequestID(std::string_view payloadText, CastRequestID id);
};

}  // namespace beamwright
