/*
 * Fetches a device description over plain HTTP within fixed limits. targetOf reduces a LOCATION
 * URL to resolver host, Host header, port and path, refusing anything but absolute http without
 * userinfo. fetchOnce resolves, connects, sends one GET with Connection: close and reads one
 * response through Beast's parser with header and body limits. fetchDeviceDescription races that
 * against a sleep that throws a timeout, and turns transport errors into discoveryFailed while
 * letting cancellation through.
 */
#include "Beamwright/Internal/Discovery/DeviceDescriptionFetcher.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include "Beamwright/Internal/Discovery/DiscoveryText.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

namespace beamwright {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Cap in bytes on the response header block, separate from the caller's body limit.
constexpr std::uint32_t headerLimit = 16 * 1024;

struct Target {
  std::string host;  // without IPv6 brackets, for the resolver
  std::string hostHeader;
  std::uint16_t port = 80;
  std::string path;
};

std::optional<Target> targetOf(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || discovery_text::lowercased(parsed->scheme()) != "http") return std::nullopt;
  if (!parsed->has_authority() || parsed->encoded_host_address().empty()) return std::nullopt;
  if (parsed->has_userinfo()) return std::nullopt;
  Target target;
  // host_address is decoded and unbracketed, as the resolver needs; the Host header keeps the
  // encoded form with brackets and any written port.
  target.host = parsed->host_address();
  target.hostHeader = parsed->encoded_host_and_port();
  if (parsed->has_port() && !parsed->port().empty()) {
    // Read the digits ourselves: Boost.URL 1.81's port_number() wraps 99999 to 34463.
    std::uint32_t port = 0;
    for (char c : parsed->port()) {
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    // An explicit port 0 is refused; no port at all leaves 80.
    if (port == 0) return std::nullopt;
    target.port = static_cast<std::uint16_t>(port);
  }
  // encoded_target is the path plus query, still percent-encoded; an empty one becomes "/".
  target.path = parsed->encoded_target();
  if (target.path.empty()) target.path = "/";
  return target;
}

asio::awaitable<std::string> fetchOnce(Target target, std::size_t maxBodyBytes) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  const auto service = std::to_string(target.port);
  auto endpoints = co_await resolver.async_resolve(target.host, service, asio::use_awaitable);
  // A plain socket: its operations honour the race's cancellation.
  asio::ip::tcp::socket stream(executor);
  co_await asio::async_connect(stream, endpoints, asio::use_awaitable);

  http::request<http::empty_body> request{http::verb::get, target.path, 11};
  request.set(http::field::host, target.hostHeader);
  request.set(http::field::user_agent, "Beamwright/1.0");
  request.set(http::field::connection, "close");
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(headerLimit);
  // A body past the limit fails the read with an error rather than being cut short.
  parser.body_limit(maxBodyBytes);
  co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  auto response = parser.release();
  const auto status = response.result_int();
  // Only 2xx bodies are returned; a 3xx is reported as a failure, not followed.
  if (status < 200 || status > 299) {
    throw CastError::discoveryFailed("device description answered HTTP " + std::to_string(status));
  }
  beast::error_code ignored;
  // Errors from shutdown are ignored because the body has already been read.
  stream.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  co_return std::move(response.body());
}

asio::awaitable<std::string> fetchTimeout(std::chrono::nanoseconds timeout) {
  // A negative timeout is clamped to zero, so the sleep ends at once.
  co_await sleepNanoseconds(static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0)));
  throw CastError::timeout("fetch device description");
}

}  // namespace

bool isFetchableDescriptionLocation(std::string_view url) { return targetOf(url).has_value(); }

asio::awaitable<std::string> fetchDeviceDescription(std::string url, DeviceDescriptionFetchLimits limits) {
  auto target = targetOf(url);
  // Checked before any network work, so a refused location throws at once with the URL in the
  // message.
  if (!target) throw CastError::discoveryFailed("device description location refused: " + url);
  try {
    // Named, the race too: g++ 12 co_await trap, see RaceFirst.hpp.
    auto fetch = fetchOnce(std::move(*target), limits.maxBodyBytes);
    auto timeout = fetchTimeout(limits.timeout);
    auto racing = raceFirst(std::move(fetch), std::move(timeout));
    co_return co_await std::move(racing);
  } catch (const boost::system::system_error& error) {
    // Cancellation is rethrown unchanged so it is not reported as a fetch failure. Only
    // system_error is caught, so CastErrors, the timeout and the status error among them, pass
    // through untouched.
    if (isCancellation(error.code())) throw;
    throw CastError::discoveryFailed("device description fetch failed: " + error.code().message());
  }
}

}  // namespace beamwright
