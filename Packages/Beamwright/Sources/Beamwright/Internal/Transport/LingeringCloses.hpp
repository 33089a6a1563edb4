#pragma once
// LingeringCloses: TCP connections we have ended our side of (our FIN sent), each
// read in the background until the peer ends its side too (its FIN, or a reset)
// or a bound passes, what arrives dropped; then the socket is closed, and reset
// if the peer has still not acknowledged all we wrote (the kernel would resend
// it for minutes, to a peer back on the network long after). Closed
// sooner, a socket with input unread is reset at once, and one whose peer has
// not ended yet is reset as soon as the peer writes to it; a peer reset so throws
// away what it had not read: the last frames written before the close, for a
// device that reads late and sends meanwhile. Reading to its FIN lets it read
// them first, without holding whoever let go of the connection.
//
// An Asio service: one per io_context, made on first use, and the owner of every
// lingering socket and its task. The context's teardown (the program ending)
// closes every socket still lingering as it stands, and the tasks go with the
// context's pending work: none
// outlives it. adopt() is called on a thread running the context (any strand of
// it); the list is guarded for that.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace beamwright {

class LingeringCloses final : public boost::asio::execution_context::service {
 public:
  using key_type = LingeringCloses;
  static inline boost::asio::execution_context::id id;

  explicit LingeringCloses(boost::asio::execution_context& context);
  // The service of the context `executor` belongs to.
  static LingeringCloses& of(const boost::asio::any_io_executor& executor);

  // `socket` has sent its FIN and nothing else of it reads or writes any more; it belongs to
  // `owner`, kept until the socket is closed, at the latest `bound` from now.
  void adopt(std::shared_ptr<void> owner, boost::asio::ip::tcp::socket& socket,
             std::chrono::steady_clock::duration bound);
  // How many sockets linger now.
  std::size_t count() const;

 private:
  struct Lingering;

  static boost::asio::awaitable<void> readToTheEnd(LingeringCloses& service, std::shared_ptr<Lingering> lingering);
  void release(const std::shared_ptr<Lingering>& lingering);
  void shutdown() override;

  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Lingering>> lingering_;
};

}  // namespace beamwright
