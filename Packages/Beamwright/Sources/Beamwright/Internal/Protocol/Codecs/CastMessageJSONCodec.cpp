/*
 * Implements the two non-template encoders of the Cast payload codec. Both write a Boost.JSON tree
 * to compact text with JSONWriter, then reject any result that fails UTF-8 validation, each with
 * its own CastError message.
 */
#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONWriter.hpp"
#include "Beamwright/Internal/Protocol/Codecs/UTF8Validation.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {

std::string CastMessageJSONCodec::encodeTree(const boost::json::value& tree) {
  std::string text = JSONWriter::write(tree);
  // Our strings are bytes, not guaranteed UTF-8: a device must never receive broken text.
  if (!isValidUTF8(text)) throw CastError::invalidResponse("Failed to encode UTF-8 payload string");
  return text;
}

std::string CastMessageJSONCodec::encodeWithRequestID(std::string_view payloadText, CastRequestID id) {
  boost::json::value tree = JSONParser::parse(payloadText);
  auto* object = tree.if_object();
  if (!object) throwTypeMismatch(JSONNode(tree, JSONPath()), "an object");
  (*object)["requestId"] = id.rawValue();
  std::string text = JSONWriter::write(tree);
  if (!isValidUTF8(text)) throw CastError::invalidResponse("Failed to encode JSON object payload");
  return text;
}

}  // namespace beamwright
