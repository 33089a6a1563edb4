#pragma once

// URLs in JSON: the URL's text, written unchanged. Reading accepts a URI reference (absolute
// or relative, as the media values carry them) and rejects empty or malformed text with
// dataCorrupted "Invalid URL string.". Declared apart from JSONCoding.hpp's scalars only to
// keep Boost.URL out of its list; included there so records holding URLs code like any other.

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>

namespace beamwright {

class JSONNode;

boost::json::value toJSON(const boost::urls::url& value);
void fromJSON(const JSONNode& node, boost::urls::url& out);

}  // namespace beamwright
