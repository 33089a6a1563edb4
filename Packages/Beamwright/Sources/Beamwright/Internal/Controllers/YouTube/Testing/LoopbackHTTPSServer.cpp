#include "Beamwright/Internal/Controllers/YouTube/Testing/LoopbackHTTPSServer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace beamwright::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Everything the io thread touches; coroutines hold a raw pointer to it, which stays valid until
// the destructor has joined the thread.
struct LoopbackHTTPSServer::State {
  asio::io_context io;  // first: destroyed last
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  Responder responder;
  // Guards requests, which serve appends to on the io thread and requests() copies on the caller's
  // thread.
  mutable std::mutex mutex;
  std::vector<Request> requests;
  // Streams whose responder returned nullopt; the shared_ptr kept here holds the connection open,
  // unanswered, until State is destroyed.
  std::vector<std::shared_ptr<ssl::stream<tcp::socket>>> held;
  std::thread thread;
};

namespace {

// Passing each byte as unsigned char keeps the value given to tolower non-negative for bytes above
// 127.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

LoopbackHTTPSServer::Request recorded(const http::request<http::string_body>& message) {
  LoopbackHTTPSServer::Request request;
  request.method = std::string(message.method_string());
  // Header names become lower-cased map keys, so a header repeated in the request keeps only its
  // last value.
  for (const auto& field : message) {
    request.headers[lowercased(std::string(field.name_string()))] = std::string(field.value());
  }
  request.body = message.body();
  // Origin form is "/path?query". Another target form fails to parse and is stored whole as the
  // path with an empty query. Example: "/v?a=1&a=2" gives path "/v", hasQuery true and query
  // [(a,1),(a,2)].
  auto target = boost::urls::parse_origin_form(message.target());
  if (target) {
    request.path = target->path();
    // Tells "/v?" (true, no parameters) apart from "/v" (false).
    request.hasQuery = target->has_query();
    for (const auto& param : target->params()) {
      request.query.emplace_back(param.key, param.value);
    }
  } else {
    request.path = std::string(message.target());
  }
  return request;
}

// One request per connection. The state outlives every coroutine: they all live in its io_context.
asio::awaitable<void> serve(LoopbackHTTPSServer::State* state, tcp::socket socket) {
  // Shared so that held can keep the stream alive after this coroutine returns.
  auto stream = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), state->tls);
  boost::system::error_code error;
  // A client that refuses the certificate ends here.
  co_await stream->async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  beast::flat_buffer buffer;
  http::request<http::string_body> message;
  // Only one message is read; any bytes after it that are left in buffer are dropped with the
  // coroutine.
  co_await http::async_read(*stream, buffer, message, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  auto request = recorded(message);
  {
    std::lock_guard lock(state->mutex);
    // The request is recorded before the responder runs, so it is listed even when no reply is
    // sent.
    state->requests.push_back(request);
  }
  // The responder runs on the io thread, outside the lock.
  const auto reply = state->responder(request);
  if (!reply) {
    state->held.push_back(stream);
    co_return;
  }
  // A write error is not checked; the shutdown and close still run with the same error_code.
  co_await asio::async_write(*stream, asio::buffer(*reply), asio::redirect_error(asio::use_awaitable, error));
  // Sending FIN after the reply lets the client see where a reply without a usable length ends.
  // The error_code overloads keep shutdown and close from throwing.
  stream->lowest_layer().shutdown(tcp::socket::shutdown_send, error);
  stream->lowest_layer().close(error);
}

asio::awaitable<void> acceptLoop(LoopbackHTTPSServer::State* state) {
  for (;;) {
    boost::system::error_code error;
    auto socket = co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    // An accept error, such as the one raised when the acceptor is closed, ends the loop for good.
    if (error) co_return;
    // Each connection runs as its own coroutine on the same single-threaded io_context.
    asio::co_spawn(state->io, serve(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

std::optional<std::string> LoopbackHTTPSServer::Request::header(const std::string& lowerCaseName) const {
  // Exact lookup: the caller must pass a lower-case name, because recorded() lower-cased every
  // key.
  auto found = headers.find(lowerCaseName);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> LoopbackHTTPSServer::Request::queryValue(const std::string& name) const {
  // Linear scan in request order; the first parameter with that name wins.
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

LoopbackHTTPSServer::LoopbackHTTPSServer(const IssuedCertificate& certificate, Responder responder)
    : state_(std::make_unique<State>()) {
  state_->responder = std::move(responder);
  // These are the throwing asio overloads: a malformed certificate or key PEM makes the
  // constructor throw.
  state_->tls.use_certificate_chain(asio::buffer(certificate.certificatePEM));
  state_->tls.use_private_key(asio::buffer(certificate.keyPEM), ssl::context::pem);
  // Port 0 lets the OS choose a free port, which port() reads back.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // The accept loop is the server's own task, ended by stopping its io_context.
  asio::co_spawn(state_->io, acceptLoop(state_.get()), asio::detached);
  // One thread runs the io_context, so every coroutine and every responder call is serialised on
  // it.
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

LoopbackHTTPSServer::~LoopbackHTTPSServer() {
  // stop() makes run() return without finishing pending coroutines, so join() does not wait for
  // open connections.
  state_->io.stop();
  state_->thread.join();
  // The io_context goes last (first member): its pending coroutines still name the rest.
}

std::uint16_t LoopbackHTTPSServer::port() const { return state_->acceptor.local_endpoint().port(); }

std::string LoopbackHTTPSServer::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

std::vector<LoopbackHTTPSServer::Request> LoopbackHTTPSServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Builds the status line with the fixed reason phrase "Status". Example: reply(200, "ok") gives
// "HTTP/1.1 200 Status", Content-Type text/plain, Content-Length 2, Connection close, a blank
// line, then "ok".
std::string LoopbackHTTPSServer::reply(int status, const std::string& body, const std::string& contentType) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace beamwright::testing
