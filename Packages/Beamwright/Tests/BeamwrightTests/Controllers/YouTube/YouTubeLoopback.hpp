#pragma once
// A loopback HTTPS web service whose certificate a test CA signed, and the production
// HTTP client trusting only that CA.

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeURLSessionHTTPClient.hpp"
#include "Beamwright/Internal/Controllers/YouTube/Testing/LoopbackHTTPSServer.hpp"
#include "Beamwright/Internal/Controllers/YouTube/Testing/TestCertificateAuthority.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace beamwright::testing {

struct YouTubeLoopback {
  using Request = LoopbackHTTPSServer::Request;

  explicit YouTubeLoopback(LoopbackHTTPSServer::Responder responder,
                           const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost")
      : server(authority.issue(subjectAltNames), std::move(responder)) {}

  std::shared_ptr<CastYouTubeURLSessionHTTPClient> client(std::size_t maxBodyBytes = 1024 * 1024) const {
    CastYouTubeURLSessionHTTPClient::Options options;
    options.trustedCertificateAuthoritiesPEM = authority.certificatePEM();
    options.maxBodyBytes = maxBodyBytes;
    return std::make_shared<CastYouTubeURLSessionHTTPClient>(std::move(options));
  }

  // Must stay declared before server: members initialise in declaration order, and server's
  // initialiser calls authority.issue().
  TestCertificateAuthority authority;
  LoopbackHTTPSServer server;
};

}  // namespace beamwright::testing
