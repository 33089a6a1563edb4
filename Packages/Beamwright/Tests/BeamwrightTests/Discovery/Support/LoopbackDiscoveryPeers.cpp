/*
 * Builds raw SSDP and HTTP protocol text and runs loopback peers that answer the browser under
 * test. SsdpResponder and DescriptionServer each own an io_context run on a private thread started
 * in the constructor; their handlers run on that thread and share recorded replies, responses and
 * counters with the test thread under a mutex. Each handler re-arms its own receive or accept, and
 * the destructor stops the context and joins the thread.
 */
#include "Discovery/Support/LoopbackDiscoveryPeers.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

namespace beamwright::testing {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

std::string httpResponse(int status, const std::string& body) {
  // The reason phrase is a fixed "X"; Content-Length together with Connection: close marks where
  // the body ends.
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The USN is fixed for every reply, so replies differ only in LOCATION and the optional
// CACHE-CONTROL header, which is left out when `cacheControl` is absent.
std::string dialReply(const std::string& location, const std::optional<std::string>& cacheControl) {
  std::string reply =
      "HTTP/1.1 200 OK\r\nLOCATION: " + location +
      "\r\nST: urn:dial-multiscreen-org:service:dial:1\r\nUSN: uuid:x::urn:dial-multiscreen-org:service:dial:1\r\n";
  if (cacheControl) {
    reply += "CACHE-CONTROL: " + *cacheControl + "\r\n";
  }
  return reply + "\r\n";
}

std::string deviceDescription(const std::string& friendlyName, const std::string& modelName, const std::string& udn) {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
         "<friendlyName>" +
         friendlyName + "</friendlyName><manufacturer>Google Inc.</manufacturer><modelName>" + modelName +
         "</modelName><UDN>" + udn + "</UDN></device></root>";
}

// The acceptor listens but never accepts; reuse_address lets a fixed `port` be bound again soon
// after an earlier listener closed it.
LoopbackTcpListener::LoopbackTcpListener(std::uint16_t port, int backlog) : acceptor_(io_) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(backlog);
}

SsdpResponder::SsdpResponder() : socket_(io_, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
  receive();
  thread_ = std::thread([this] { io_.run(); });
}

SsdpResponder::~SsdpResponder() {
  // Stopping first is needed: the receive handler always re-arms itself, so run would never return
  // on its own and join would block.
  io_.stop();
  thread_.join();
}

udp::endpoint SsdpResponder::endpoint() const { return socket_.local_endpoint(); }

void SsdpResponder::setReplies(std::vector<std::string> replies, std::optional<int> searches) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  searchesToAnswer_ = searches;
}

std::vector<std::string> SsdpResponder::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

void SsdpResponder::receive() {
  socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](boost::system::error_code error, std::size_t size) {
    // A failed or cancelled receive ends the loop without re-arming.
    if (error) {
      return;
    }
    std::vector<std::string> replies;
    {
      std::lock_guard lock(mutex_);
      searches_.emplace_back(buffer_.data(), size);
      // With no count every search is answered; a positive count answers and is decremented; at
      // zero the search is still recorded but gets no reply.
      if (!searchesToAnswer_ || *searchesToAnswer_ > 0) {
        replies = replies_;
      }
      if (searchesToAnswer_ && *searchesToAnswer_ > 0) {
        --*searchesToAnswer_;
      }
    }
    // Replies are copied under the lock and sent outside it, synchronously on the server thread,
    // with send errors ignored.
    for (const auto& reply : replies) {
      boost::system::error_code ignored;
      socket_.send_to(asio::buffer(reply), sender_, 0, ignored);
    }
    receive();
  });
}

// As with the responder, the accept is queued before the thread runs so io_.run has work.
DescriptionServer::DescriptionServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

DescriptionServer::~DescriptionServer() {
  io_.stop();
  thread_.join();
}

std::string DescriptionServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
}

void DescriptionServer::serve(const std::string& path, std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(raw);
}

int DescriptionServer::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requestCounts_.find(path);
  return it == requestCounts_.end() ? 0 : it->second;
}

void DescriptionServer::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket accepted) {
    if (error) {
      return;
    }
    auto socket = std::make_shared<tcp::socket>(std::move(accepted));
    auto request = std::make_shared<asio::streambuf>();
    // Only the request head, up to the blank line, is read; any body is ignored.
    asio::async_read_until(
        *socket, *request, "\r\n\r\n", [this, socket, request](boost::system::error_code error, std::size_t) {
          if (error) {
            return;
          }
          std::istream lines(request.get());
          std::string method, path;
          // The first two tokens of the request line are the method and path.
          lines >> method >> path;
          std::optional<std::string> response = httpResponse(404, "");
          {
            std::lock_guard lock(mutex_);
            // Every path is counted before lookup, so even unserved paths count; those get an
            // empty 404.
            ++requestCounts_[path];
            if (auto it = responses_.find(path); it != responses_.end()) {
              response = it->second;
            }
            if (!response) {
              // A path served with no response keeps its socket in `held_`, so the connection
              // stays open unanswered until the server is destroyed.
              held_.push_back(socket);
              return;
            }
          }
          // The shared string and socket live in the write handler, keeping the buffer valid until
          // the write completes; shutdown then ends the connection.
          auto bytes = std::make_shared<std::string>(std::move(*response));
          asio::async_write(*socket, asio::buffer(*bytes), [socket, bytes](boost::system::error_code, std::size_t) {
            boost::system::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
          });
        });
    // The next accept is queued right away, whatever becomes of this connection's read.
    accept();
  });
}

}  // namespace beamwright::testing
