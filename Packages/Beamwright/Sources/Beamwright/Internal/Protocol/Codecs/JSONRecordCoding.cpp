#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <boost/url/parse.hpp>

namespace beamwright {

boost::json::value fieldToJSON(const boost::urls::url& value) { return toJSON(std::string_view(value.buffer())); }

void fieldFromJSON(const JSONNode& node, boost::urls::url& out) {
  std::string text;
  fromJSON(node, text);
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed || text.empty()) throw JSONDecodingError::dataCorrupted(node.path(), "Invalid URL string.");
  out = *parsed;
}

}  // namespace beamwright
