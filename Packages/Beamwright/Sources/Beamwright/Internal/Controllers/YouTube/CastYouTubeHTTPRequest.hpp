#pragma once
// The values of one POST to the YouTube lounge web service and of its answer.
// Plain data: the HTTP client decides nothing from them beyond encoding them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace beamwright {

struct CastYouTubeQueryItem {
  std::string name;
  std::optional<std::string> value;

  friend bool operator==(const CastYouTubeQueryItem&, const CastYouTubeQueryItem&) = default;
};

struct CastYouTubeHTTPRequest {
  // Any query this URL carries is replaced by `query`.
  std::string url;
  // In order; empty means no query at all.
  std::vector<CastYouTubeQueryItem> query;
  std::map<std::string, std::string> headers;
  // Empty means no body.
  std::map<std::string, std::string> form;

  friend bool operator==(const CastYouTubeHTTPRequest&, const CastYouTubeHTTPRequest&) = default;
};

struct CastYouTubeHTTPResponse {
  std::int64_t statusCode = 0;
  // As received; any status, 4xx and 5xx included, arrives here.
  std::string body;

  friend bool operator==(const CastYouTubeHTTPResponse&, const CastYouTubeHTTPResponse&) = default;
};

}  // namespace beamwright
