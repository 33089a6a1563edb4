/*
 * Sends one HTTPS POST per call. post checks the headers, encodes target and form, builds a fresh
 * TLS context and runs exchangeOnce under withTimeout. exchangeOnce resolves the host, binds the
 * expected host to the TLS stream, connects, handshakes, writes the request and reads one bounded
 * response before closing the socket. Network and protocol failures arrive as system_error, and
 * describe turns them into a requestFailed message. Calls share nothing but the options.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeURLSessionHTTPClient.hpp"

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeFormEncoding.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastTimeout.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cmath>

namespace beamwright {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* timeoutOperation = "YouTube MDX HTTP request";

ssl::context makeContext(const CastYouTubeURLSessionHTTPClient::Options& options) {
  ssl::context context(ssl::context::tls_client);
  // Switching off SSLv2, SSLv3, TLS 1.0 and TLS 1.1 leaves TLS 1.2 and later. Peer verification is
  // on, and the trust anchors are either the given PEM or the default system paths, never both.
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context.set_verify_mode(ssl::verify_peer);
  if (options.trustedCertificateAuthoritiesPEM) {
    context.add_certificate_authority(asio::buffer(*options.trustedCertificateAuthoritiesPEM));
  } else {
    context.set_default_verify_paths();
  }
  return context;
}

// Binds the peer's certificate to the URL's host: DNS names also go out as SNI.
void expectHost(ssl::stream<tcp::socket>& stream, const std::string& host) {
  SSL* handle = stream.native_handle();
  boost::system::error_code notAnAddress;
  // A host that parses as an IP address is checked against the certificate's IP entries. Any other
  // host is treated as a DNS name, sent as SNI and checked against the certificate's names. This
  // must happen before the handshake, so exchangeOnce calls it right after creating the stream.
  const auto address = asio::ip::make_address(host, notAnAddress);
  bool ok = false;
  if (!notAnAddress) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), address.to_string().c_str()) == 1;
  } else {
    ok = SSL_set_tlsext_host_name(handle, host.c_str()) == 1 && SSL_set1_host(handle, host.c_str()) == 1;
  }
  if (!ok) {
    throw CastError::requestFailed(std::nullopt, "YouTube HTTP request could not set the TLS host name " + host);
  }
}

// A value taken from a reply (the lounge token) must not smuggle a line into the request.
void requireSafeHeaders(const std::map<std::string, std::string>& headers) {
  // The explicit length of 3 puts the NUL byte in the set; a plain literal would stop before it.
  constexpr std::string_view forbidden("\r\n\0", 3);
  for (const auto& [name, value] : headers) {
    // Names also may not contain a space or a colon, either of which would change where the header
    // line splits.
    if (name.empty() || name.find_first_of(forbidden) != std::string::npos ||
        name.find_first_of(" :") != std::string::npos || value.find_first_of(forbidden) != std::string::npos) {
      throw CastError::invalidArgument("Invalid YouTube HTTP header field");
    }
  }
}

// Owns everything exchangeOnce needs. It is moved into that coroutine's frame, so nothing refers
// back to the caller's request.
struct Exchange {
  CastYouTubeRequestTarget target;
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;
  std::size_t maxHeaderBytes = 0;
  std::size_t maxBodyBytes = 0;
};

asio::awaitable<CastYouTubeHTTPResponse> exchangeOnce(Exchange exchange, std::shared_ptr<ssl::context> context) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // numeric_service resolves the port as a number and never looks it up as a service name.
  auto endpoints = co_await resolver.async_resolve(exchange.target.host, std::to_string(exchange.target.port),
                                                   tcp::resolver::numeric_service, asio::use_awaitable);
  ssl::stream<tcp::socket> stream(executor, *context);
  expectHost(stream, exchange.target.host);
  co_await asio::async_connect(stream.lowest_layer(), endpoints, asio::use_awaitable);
  co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);

  http::request<http::string_body> request{http::verb::post, exchange.target.target, 11};
  request.set(http::field::host, exchange.target.hostHeader);
  request.set(http::field::user_agent, "Beamwright/1.0");
  // Connection: close makes the reply end with the connection, and no connection is ever reused.
  request.set(http::field::connection, "close");
  // Caller headers are set after the defaults, so a caller header with the same name replaces a
  // default.
  for (const auto& [name, value] : exchange.headers) {
    request.set(name, value);
  }
  if (exchange.body) {
    request.body() = std::move(*exchange.body);
  }
  // Sets the length header from the body before it is written.
  request.prepare_payload();
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Both limits are set before reading. Exceeding one fails the read with header_limit or
  // body_limit, which describe then names.
  parser.header_limit(static_cast<std::uint32_t>(exchange.maxHeaderBytes));
  parser.body_limit(exchange.maxBodyBytes);
  co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  auto response = parser.release();
  // Connection: close, and the reply is complete: no TLS shutdown to wait for.
  boost::system::error_code ignored;
  stream.lowest_layer().close(ignored);
  co_return CastYouTubeHTTPResponse{response.result_int(), std::move(response.body())};
}

std::string describe(const boost::system::error_code& error, const CastYouTubeURLSessionHTTPClient::Options& options) {
  // Reports the configured limit, not the size actually received.
  if (error == http::error::body_limit) {
    return "YouTube HTTP response body exceeds " + std::to_string(options.maxBodyBytes) + " bytes";
  }
  if (error == http::error::header_limit) {
    return "YouTube HTTP response header exceeds " + std::to_string(options.maxHeaderBytes) + " bytes";
  }
  // Truncation at any layer (the HTTP parser, TLS or socket EOF) gets the same message.
  if (error == http::error::partial_message || error == ssl::error::stream_truncated || error == asio::error::eof) {
    return "YouTube HTTP response ended before it was complete (" + error.message() + ")";
  }
  return "YouTube HTTP request failed: " + error.message();
}

}  // namespace

asio::awaitable<CastYouTubeHTTPResponse> CastYouTubeURLSessionHTTPClient::post(CastYouTubeHTTPRequest request,
                                                                               double timeoutSeconds) {
  requireSafeHeaders(request.headers);
  // requestTarget and formURLEncodedData run before the try block, so their errors reach the
  // caller unchanged.
  Exchange exchange{requestTarget(request.url, request.query), formURLEncodedData(request.form),
                    std::move(request.headers), options_.maxHeaderBytes, options_.maxBodyBytes};
  // For example, 0, -3, NaN or infinity all give the 60-second default.
  const double limit = (timeoutSeconds > 0 && std::isfinite(timeoutSeconds)) ? timeoutSeconds : defaultTimeoutSeconds;
  std::optional<boost::system::error_code> failure;
  try {
    // A fresh context per call keeps posts independent, and the shared_ptr keeps it alive for the
    // stream inside exchangeOnce's frame.
    auto context = std::make_shared<ssl::context>(makeContext(options_));
    // Named: g++ 12 co_await trap, see RaceFirst.hpp.
    auto exchanging = exchangeOnce(std::move(exchange), std::move(context));
    auto limited = withTimeout(std::move(exchanging), limit, timeoutOperation);
    co_return co_await std::move(limited);
  } catch (const boost::system::system_error& error) {
    // Any other system_error is recorded here and rethrown below as requestFailed with no status
    // code.
    if (isCancellation(error.code())) throw;
    failure = error.code();
  }
  throw CastError::requestFailed(std::nullopt, describe(*failure, options_));
}

}  // namespace beamwright
