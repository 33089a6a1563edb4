#pragma once
// Pure encoders of the YouTube HTTP layer: the form body and the request URL.
// No I/O; the HTTP client calls them before it opens a connection.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeHTTPRequest.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace beamwright {

// application/x-www-form-urlencoded, pairs sorted by key (byte order); letters, digits,
// "-", ".", "_" and "*" stay, a space becomes "+", every other byte becomes "%XX".
// An empty form gives no body at all.
std::optional<std::string> formURLEncodedData(const std::map<std::string, std::string>& form);

// Where a request goes: an https URL with a host, split into what the connection needs.
struct CastYouTubeRequestTarget {
  std::string host;        // without IPv6 brackets: for the resolver, SNI and the name check
  std::string hostHeader;  // host and, when written, port
  std::uint16_t port = 443;
  std::string target;  // path and query, as sent on the request line
};

// Replaces the URL's query by `query` (none when empty). Throws
// CastError::invalidArgument("Invalid YouTube HTTP request URL") for anything but an
// absolute https URL with a host and a valid port: the lounge service is only spoken to
// over verified TLS.
CastYouTubeRequestTarget requestTarget(const std::string& url, const std::vector<CastYouTubeQueryItem>& query);

}  // namespace beamwright
