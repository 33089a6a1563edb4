#pragma once
// Loopback stand-ins for the devices discovery talks to: an SSDP responder that answers
// every search with recorded reply datagrams, a device-description HTTP server serving
// recorded responses by path, and a TCP listener for a published Cast port. Each server
// runs its own io_context on its own thread; every member is safe from the test thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace beamwright::testing {

// A raw HTTP/1.1 response with Content-Length.
std::string httpResponse(int status, const std::string& body);
// A DIAL search reply pointing at `location`.
std::string dialReply(const std::string& location, const std::optional<std::string>& cacheControl);
// A device-description document.
std::string deviceDescription(const std::string& friendlyName, const std::string& modelName, const std::string& udn);

// Listens on 127.0.0.1 without ever accepting: the kernel completes the handshakes.
class LoopbackTcpListener {
 public:
  explicit LoopbackTcpListener(std::uint16_t port = 0, int backlog = boost::asio::socket_base::max_listen_connections);
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

class SsdpResponder {
 public:
  SsdpResponder();
  ~SsdpResponder();
  boost::asio::ip::udp::endpoint endpoint() const;
  // The datagrams sent back to every search from now on or, with `searches`, only to that
  // many of the next searches: a device that answers and then goes quiet until told again.
  void setReplies(std::vector<std::string> replies, std::optional<int> searches = std::nullopt);
  std::vector<std::string> searches() const;

 private:
  void receive();

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint sender_;
  std::array<char, 4096> buffer_{};
  mutable std::mutex mutex_;
  std::vector<std::string> replies_;
  std::optional<int> searchesToAnswer_;  // absent: every search
  std::vector<std::string> searches_;
  std::thread thread_;
};

class DescriptionServer {
 public:
  DescriptionServer();
  ~DescriptionServer();
  std::string url(const std::string& path) const;
  // `raw` is written as is; without a response the connection is held open unanswered.
  void serve(const std::string& path, std::optional<std::string> raw);
  int requestCount(const std::string& path) const;

 private:
  void accept();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> responses_;
  std::map<std::string, int> requestCounts_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> held_;
  std::thread thread_;
};

}  // namespace beamwright::testing
