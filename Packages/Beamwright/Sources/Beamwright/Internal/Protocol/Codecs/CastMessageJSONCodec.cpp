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

}  // namespace beamwright
