#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::testing {

// A tiny HTTP/1.0 server on 127.0.0.1 (or another address of 127.0.0.0/8:
// another host), port 0, for media tests: one thread
// accepts, one thread per connection runs the handler, which writes the whole
// response (status line included) and may pace itself with sleepUntil().
// The constructor throws std::system_error when it cannot listen. The destructor
// stops everything and joins; handlers must return once a write or sleepUntil()
// answers false.
class LoopbackHttpServer {
 public:
  struct Connection {
    std::string method;
    std::string path;
    // False once the client has gone or the server stops.
    std::function<bool(std::string_view bytes)> write;
    std::function<bool(std::chrono::steady_clock::time_point until)> sleepUntil;
  };
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackHttpServer(Handler handler, std::string host = "127.0.0.1");
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  int requestCount() const { return requests_.load(); }

  // Writes a complete response with a body and Content-Length.
  static bool respond(Connection& connection, int status, std::string_view contentType, std::string_view body);

 private:
  void acceptLoop();
  void serve(int fd);
  bool sleepUntil(std::chrono::steady_clock::time_point until);

  Handler handler_;
  const std::string host_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::list<int> clients_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads whose connection ended, to be joined
  std::thread acceptor_;
};

}  // namespace platform::testing
