#pragma once
// An HTTPS server on 127.0.0.1 (port 0) that stands in for a web service: it records
// every request and answers each with the raw bytes its responder returns, so a test can
// serve recorded replies and broken ones alike (a body cut short, an oversized body).
// Runs its own io_context on its own thread; the responder runs there. One request per
// connection: the connection closes after the reply.

#include "Beamwright/Internal/Controllers/YouTube/Testing/TestCertificateAuthority.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace beamwright::testing {

class LoopbackHTTPSServer {
 public:
  struct State;

  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::map<std::string, std::string> headers;              // names in lower case
    std::string body;
    bool hasQuery = false;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
    std::optional<std::string> queryValue(const std::string& name) const;
  };

  // The raw reply bytes; nullopt keeps the connection open without an answer.
  using Responder = std::function<std::optional<std::string>(const Request&)>;

  LoopbackHTTPSServer(const IssuedCertificate& certificate, Responder responder);
  ~LoopbackHTTPSServer();
  LoopbackHTTPSServer(const LoopbackHTTPSServer&) = delete;
  LoopbackHTTPSServer& operator=(const LoopbackHTTPSServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:<port>"
  std::string origin() const;
  std::vector<Request> requests() const;

  // A complete HTTP/1.1 reply with Content-Length.
  static std::string reply(int status, const std::string& body, const std::string& contentType = "text/plain");

 private:
  std::unique_ptr<State> state_;
};

}  // namespace beamwright::testing
