#pragma once
// CastYouTubeHTTPClient: what the lounge web session posts through. Any HTTP
// status is a result; only a failure to obtain a response throws (a CastError).
// Tests replace the production client with a recording double.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeHTTPRequest.hpp"

#include <boost/asio/awaitable.hpp>

namespace beamwright {

class CastYouTubeHTTPClient {
 public:
  virtual ~CastYouTubeHTTPClient() = default;

  // `timeoutSeconds` bounds the whole exchange.
  virtual boost::asio::awaitable<CastYouTubeHTTPResponse> post(CastYouTubeHTTPRequest request,
                                                               double timeoutSeconds) = 0;
};

}  // namespace beamwright
