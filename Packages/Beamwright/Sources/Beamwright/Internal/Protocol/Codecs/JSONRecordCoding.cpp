/*
 * Field coding for URLs, written as their text, and for time points, written as whole nanoseconds
 * since the clock's epoch in a signed 64-bit integer.
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <boost/url/parse.hpp>

namespace beamwright {

boost::json::value fieldToJSON(const boost::urls::url& value) { return toJSON(std::string_view(value.buffer())); }

void fieldFromJSON(const JSONNode& node, boost::urls::url& out) {
  std::string text;
  fromJSON(node, text);
  auto parsed = boost::urls::parse_uri_reference(text);
  // Empty text is refused even where the URI-reference grammar would accept it.
  if (!parsed || text.empty()) throw JSONDecodingError::dataCorrupted(node.path(), "Invalid URL string.");
  out = *parsed;
}

boost::json::value fieldToJSON(std::chrono::system_clock::time_point value) {
  // Nanoseconds held in an int64 reach about 292 years either side of the epoch.
  return toJSON(static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count()));
}

void fieldFromJSON(const JSONNode& node, std::chrono::system_clock::time_point& out) {
  std::int64_t nanoseconds = 0;
  fromJSON(node, nanoseconds);
  // Converting to a coarser clock duration truncates; for example, 1500 ns becomes 1 µs on a
  // microsecond clock.
  out = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace beamwright
