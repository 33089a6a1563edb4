/*
 * Runs the loopback server. The constructor binds a free port and starts the accept thread; each
 * accepted socket gets its own thread, which reads the request head, hands the handler a
 * Connection and closes the socket. mutex_ guards the client sockets, threads, finished ids and
 * the stopping flag; the destructor sets the flag, shuts the sockets, wakes sleepers and joins.
 */
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <system_error>

namespace platform::testing {

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::string host)
    : handler_(std::move(handler)), host_(std::move(host)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname below reads the one chosen.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // Loopback only: an address outside 127.0.0.0/8 is refused.
  const bool loopback =
      ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) == 1 && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  if (!loopback) errno = EADDRNOTAVAIL;
  // Fail here, not later: the accept loop would spin on a dead descriptor.
  if (!loopback || listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is saved before close() can overwrite it.
    const int error = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::system_error(error, std::generic_category(), "loopback HTTP server");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutdown rather than close: the serving thread still owns and closes the descriptor, while
    // shutdown makes its recv or send return at once.
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  // The acceptor is joined before threads_ is walked, so no thread is added during the walk.
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  ::close(listenFd_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://" + host_ + ':' + std::to_string(port_) + std::string(path);
}

bool LoopbackHttpServer::respond(Connection& connection, int status, std::string_view contentType,
                                 std::string_view body) {
  std::ostringstream head;
  head << "HTTP/1.0 " << status << (status == 200 ? " OK" : " Error") << "\r\nContent-Type: " << contentType
       << "\r\nContent-Length: " << body.size() << "\r\nConnection: close\r\n\r\n";
  return connection.write(head.str()) && connection.write(body);
}

bool LoopbackHttpServer::sleepUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // Returns early when the destructor notifies; the predicate covers spurious wakeups.
  stopped_.wait_until(lock, until, [this] { return stopping_; });
  return !stopping_;
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listenFd_, POLLIN, 0};
    // The 20 ms poll lets the loop see stopping_ soon after the destructor sets it.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A socket accepted after the destructor shut the others down would never be shut down, so it
    // is closed here instead.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Connections that ended are joined here: an exited thread keeps its stack
    // until joined, which a benchmark with a thousand connections would count.
    threads_.remove_if([this](std::thread& thread) {
      const auto done = std::find(finished_.begin(), finished_.end(), thread.get_id());
      if (done == finished_.end()) return false;
      finished_.erase(done);
      thread.join();
      return true;
    });
    clients_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the head, or about 64 KiB at most; 5 s without data ends
  // the read, and the request is taken as far as it came.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  Connection connection;
  std::istringstream firstLine(request.substr(0, request.find("\r\n")));
  firstLine >> connection.method >> connection.path;
  connection.write = [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  };
  connection.sleepUntil = [this](std::chrono::steady_clock::time_point until) { return sleepUntil(until); };
  // A request whose first line gave no path skips the handler and is only closed.
  if (!connection.path.empty()) {
    ++requests_;
    handler_(connection);
  }
  std::lock_guard lock(mutex_);
  clients_.remove(fd);
  ::close(fd);
  // Recorded last, under the lock, so the accept loop joins this thread when the next connection
  // comes.
  finished_.push_back(std::this_thread::get_id());
}

}  // namespace platform::testing
