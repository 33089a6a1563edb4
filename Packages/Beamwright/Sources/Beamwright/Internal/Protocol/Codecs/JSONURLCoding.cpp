/*
 * Codes a URL as its buffer text, unchanged, and reads it back through Boost.URL's URI-reference
 * parser.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONURLCoding.hpp"

#include <boost/url/parse.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

namespace beamwright {

boost::json::value toJSON(const boost::urls::url& value) { return toJSON(std::string_view(value.buffer())); }

void fromJSON(const JSONNode& node, boost::urls::url& out) {
  std::string text;
  fromJSON(node, text);
  auto parsed = boost::urls::parse_uri_reference(text);
  // Empty text fails as well, and the error carries the node's path.
  if (!parsed || text.empty()) throw JSONDecodingError::dataCorrupted(node.path(), "Invalid URL string.");
  out = *parsed;
}

}  // namespace beamwright
