#pragma once

#include <string>

namespace driftdial {

// Base addresses (scheme and host, optionally a port, no trailing path) of the
// broadcasters' now-playing services. The app fills them from its endpoint
// settings, the one place that names the hosts; tests point them at loopback.
// An empty address leaves that service unconfigured: it builds no request.
// A plain value.
struct MetadataEndpoints {
  std::string srOpenApi;
  std::string nrkPlaybackMetadata;
  std::string bbcSegments;

  bool operator==(const MetadataEndpoints&) const = default;
};

}  // namespace driftdial
