#pragma once

#include <string>

namespace driftdial {

// Base addresses (scheme and host, optionally a port, no trailing path) of the
// broadcasters' now-playing services. The defaults are the public hosts; the
// app overrides them from its endpoint settings and tests point them at
// loopback. A plain value.
struct MetadataEndpoints {
  std::string srOpenApi = "https://api.sr.se";
  std::string nrkPlaybackMetadata = "https://psapi.nrk.no";
  std::string bbcSegments = "https://rms.api.bbc.co.uk";

  bool operator==(const MetadataEndpoints&) const = default;
};

}  // namespace driftdial
