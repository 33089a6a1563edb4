#pragma once
// CastYouTubeURLSessionHTTPClient: the production CastYouTubeHTTPClient. One HTTPS
// POST per call over Boost.Beast, on a fresh connection that is closed afterwards.
//
// TLS verifies the server: the chain against the trust store (the system's store
// unless a test hands in its own CA), the host name of the URL (DNS or IP address)
// against the certificate, with SNI sent for DNS names. Redirects are not followed: a
// 3xx is a status like any other. Header and body are bounded; the whole exchange is
// bounded by the caller's time-out.
//
// Stateless apart from its settings: any number of posts may run at once. Each runs on
// the awaiting coroutine's executor.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeHTTPClient.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace beamwright {

class CastYouTubeURLSessionHTTPClient final : public CastYouTubeHTTPClient {
 public:
  struct Options {
    // PEM certificate authorities to trust in place of the system store (tests only).
    std::optional<std::string> trustedCertificateAuthoritiesPEM;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
  };

  // A time-out that is not above zero (or NaN) falls back to this.
  static constexpr double defaultTimeoutSeconds = 60;

  CastYouTubeURLSessionHTTPClient() = default;
  explicit CastYouTubeURLSessionHTTPClient(Options options) : options_(std::move(options)) {}

  // Throws CastError: invalidArgument("Invalid YouTube HTTP request URL") or
  // invalidArgument("Invalid YouTube HTTP header field") (a line break in a header) before
  // sending anything; timeout("YouTube MDX HTTP request") when the time-out passes; otherwise
  // requestFailed(no code, description) for every failure to obtain a whole response
  // (connection, TLS verification, broken or oversized reply). Cancellation of the caller
  // passes through as cancellation.
  boost::asio::awaitable<CastYouTubeHTTPResponse> post(CastYouTubeHTTPRequest request, double timeoutSeconds) override;

 private:
  Options options_;
};

}  // namespace beamwright
