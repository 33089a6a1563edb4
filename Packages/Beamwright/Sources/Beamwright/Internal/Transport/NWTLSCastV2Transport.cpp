#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"

#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/CastTimeout.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2ChannelMessageCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameCodec.hpp"
#include "Beamwright/Internal/Transport/CastV2/CastV2FrameDeframer.hpp"
#include "Beamwright/Internal/Transport/LingeringCloses.hpp"
#include "Beamwright/Internal/Support/CastErrorConversion.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace beamwright {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;

namespace {

// As asCastError, but a socket or TLS error speaks with its code's message.
CastError transportError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& error) {
    return CastError::connectionFailed(error.code().message());
  } catch (...) {
    return asCastError(std::current_exception());
  }
}

// The device ended the stream: with close_notify it reads as eof, without it
// as stream_truncated.
bool isEndOfStream(const boost::system::error_code& error) {
  return error == asio::error::eof || error == ssl::error::stream_truncated;
}

std::shared_ptr<ssl::context> makeTLSContext() {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
  // Cast devices present self-signed per-device certificates: no chain or name check.
  context->set_verify_mode(ssl::verify_none);
  return context;
}

// What an inbound event costs a queue: its payload and route.
std::size_t queuedBytes(const CastInboundTransportEvent& event) {
  if (const auto* message = event.message()) {
    return message->payloadUTF8.size() + message->route.namespace_.rawValue().size();
  }
  if (const auto* message = event.binaryMessage()) {
    return message->payloadBinary.size() + message->route.namespace_.rawValue().size();
  }
  return 0;
}

std::size_t queuedBytes(const CastInboundMessage& message) {
  return message.payloadUTF8.size() + message.route.namespace_.rawValue().size();
}

}  // namespace

// One TLS connection and its write queue. Writes run in their own task, one at
// a time, and are not cancelled with the caller that queued them: a frame cut
// off half-way would corrupt the stream for every later frame. Frames wait in
// three classes, each in its own order (Priority): a heartbeat goes before
// every frame not yet started, a frame of the Cast platform's namespaces
// before every custom-namespace one not yet started. The kernel holds little
// of what is not yet sent (kernelUnsentLimit), so what waits, waits here, where
// the order can still change.
//
// A teardown (disconnect) fails the frame in flight, every one queued and
// every later one with CastError::disconnected.
//
// While frames wait, pieces must keep leaving: a write time-out without a piece
// (at most one TLS record) handed whole to the socket means the peer stopped
// reading, and the connection stalls for good (socket given up; the frame in
// flight, every one queued behind it and every later one fail with
// CastError::timeout(writeOperation)) and onStall is told, on the executor. A
// full socket takes the next piece only once the peer drained part of what the
// buffers hold, so that much per write time-out is the slowest pace never cut
// (the header says how much), however long the queue takes.
class NWTLSCastV2Transport::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const asio::any_io_executor& executor, std::shared_ptr<ssl::context> context,
             std::uint64_t writeTimeoutNanoseconds)
      : executor_(executor),
        context_(std::move(context)),
        stream_(executor, *context_),
        writeTimeout_(writeTimeoutNanoseconds),
        stallTimer_(executor) {}

  // Which frames go first; lower first.
  enum class Priority { heartbeat, platform, custom };

  ssl::stream<tcp::socket>& stream() { return stream_; }
  bool stalled() const noexcept { return stalled_; }
  // Set once the inbound streams have had this connection's last event.
  bool ended() const noexcept { return ended_; }
  void markEnded() noexcept { ended_ = true; }
  void setOnStall(std::function<void()> onStall) { onStall_ = std::move(onStall); }

  // The frame goes before every frame not yet started of a later class, after those of its own.
  asio::awaitable<void> write(std::vector<std::uint8_t> frame, Priority priority) {
    if (tornDown_) {
      throw CastError::disconnected();
    }
    // Said as the stall, not as the closed descriptor: a heartbeat that writes
    // before the read side has reported the stall must give its cause.
    if (stalled_) {
      throw CastError::timeout(writeOperation);
    }
    auto self = shared_from_this();
    auto [done, continuation] = UnboundedStream<WriteOutcome>::make(executor_);
    // Only frames not yet started wait here: the one in flight has left the queue.
    const auto at = std::find_if(writes_.begin(), writes_.end(),
                                 [priority](const auto& queued) { return queued.priority > priority; });
    writes_.insert(at, PendingWrite{std::move(frame), continuation, priority});
    if (!writing_) {
      writing_ = true;
      writer_ = TaskHandle::spawn(executor_, drain(self), "Beamwright.Transport.CastV2.write");
    }
    auto waiting = done.next();
    const auto result = co_await std::move(waiting);
    if (!result) {
      throw CastError::connectionFailed("Cast connection closed before the frame was written");
    }
    if (result->tornDown) {
      throw CastError::disconnected();
    }
    if (result->stalled) {
      throw CastError::timeout(writeOperation);
    }
    if (result->error) {
      throw CastError::connectionFailed(result->error.message());
    }
  }

  // Whether the device's TCP has acknowledged every byte we wrote and nothing waits to be written;
  // for a closed connection, whether that held as it closed.
  bool acknowledged() {
    auto& socket = stream_.lowest_layer();
    if (!socket.is_open()) {
      return acknowledgedAtClose_;
    }
    int unacknowledged = 0;  // bytes sent and not acknowledged, and bytes not yet sent
    return !writing_ && writes_.empty() && ::ioctl(socket.native_handle(), SIOCOUTQ, &unacknowledged) == 0 &&
           unacknowledged == 0;
  }

  // As close(), for a connection given up: one holding bytes the device has not acknowledged is
  // reset, so that the kernel throws them away rather than resend them to a device back later.
  void giveUp() {
    if (stream_.lowest_layer().is_open() && !acknowledged()) {
      boost::system::error_code ignored;
      stream_.lowest_layer().set_option(tcp::socket::linger(true, 0), ignored);
    }
    close();
  }

  // Shuts the socket: pending reads and writes end with operation_aborted and
  // later writes fail on the closed descriptor. No close_notify is sent.
  void close() {
    if (stream_.lowest_layer().is_open()) {
      acknowledgedAtClose_ = acknowledged();
    }
    boost::system::error_code ignored;
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
  }

  // The caller let go of the connection: every frame not yet started fails as disconnected, and so
  // does the frame in flight. The connection ends as TCP means it to: our FIN after what we wrote,
  // then the device's input read to its FIN in the background (LingeringCloses: why; for `linger`
  // at most); then the socket is closed, reset if the device has still not acknowledged all.
  // `abandoning`: given up, it is reset at once instead if the device has not acknowledged all.
  void tearDown(std::chrono::steady_clock::duration linger, bool abandoning) {
    tornDown_ = true;
    for (auto& queued : writes_) {
      queued.done.yield(WriteOutcome{asio::error::operation_aborted, false, true});
    }
    writes_.clear();
    auto& socket = stream_.next_layer();
    if (stalled_ || !socket.is_open() || (abandoning && !acknowledged())) {
      giveUp();
      return;
    }
    boost::system::error_code ignored;
    // The read loop's read (which its task's cancellation ends only later) and the write in flight.
    socket.cancel(ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    LingeringCloses::of(executor_).adopt(shared_from_this(), socket, linger);
  }

 private:
  struct WriteOutcome {
    boost::system::error_code error;
    bool stalled = false;
    bool tornDown = false;
  };
  struct PendingWrite {
    std::vector<std::uint8_t> frame;
    UnboundedStream<WriteOutcome>::Continuation done;
    Priority priority = Priority::custom;
  };

  static asio::awaitable<void> drain(std::shared_ptr<Connection> self) {
    while (!self->writes_.empty()) {
      PendingWrite next = std::move(self->writes_.front());
      self->writes_.pop_front();
      // Piece by piece (a TLS record at most each), so that every piece the socket takes
      // counts as progress and restarts the time-out.
      boost::system::error_code error;
      for (std::size_t written = 0; written < next.frame.size() && !error;) {
        self->armStallTimer();
        // Named: g++ 12 co_await trap (RaceFirst.hpp).
        auto piece = self->stream_.async_write_some(asio::buffer(next.frame) + written,
                                                    asio::redirect_error(asio::use_awaitable, error));
        written += co_await std::move(piece);
        ++self->progress_;
      }
      self->stallTimer_.cancel();
      next.done.yield(WriteOutcome{error, self->stalled_, self->tornDown_ && error});
    }
    self->writing_ = false;
  }

  // Stalls the connection unless the piece under way leaves within the write time-out from now.
  void armStallTimer() {
    // A timer that fired just as its piece went out finds progress made and does nothing.
    const auto progress = progress_;
    stallTimer_.expires_at(saturatingDeadline(std::chrono::steady_clock::now(), writeTimeout_));
    stallTimer_.async_wait([self = shared_from_this(), progress](const boost::system::error_code& error) {
      if (!error && self->progress_ == progress) {
        self->stall();
      }
    });
  }

  void stall() {
    if (stalled_) {
      return;
    }
    stalled_ = true;
    giveUp();  // the write in flight ends now, with operation_aborted
    for (auto& queued : writes_) {
      queued.done.yield(WriteOutcome{asio::error::operation_aborted, true});
    }
    writes_.clear();
    if (onStall_) {
      onStall_();
    }
  }

  asio::any_io_executor executor_;
  std::shared_ptr<ssl::context> context_;
  ssl::stream<tcp::socket> stream_;
  std::uint64_t writeTimeout_;
  asio::steady_timer stallTimer_;
  std::deque<PendingWrite> writes_;
  bool writing_ = false;
  bool stalled_ = false;
  bool tornDown_ = false;
  bool ended_ = false;
  bool acknowledgedAtClose_ = false;
  std::uint64_t progress_ = 0;  // pieces handed to the socket
  std::function<void()> onStall_;
  TaskHandle writer_;
};

struct NWTLSCastV2Transport::ConnectAttempt {
  ConnectAttempt(const asio::any_io_executor& executor, std::shared_ptr<ssl::context> context,
                 std::uint64_t writeTimeoutNanoseconds)
      : resolver(executor),
        connection(std::make_shared<Connection>(executor, std::move(context), writeTimeoutNanoseconds)) {}

  void cancel() {
    resolver.cancel();
    connection->close();
  }

  tcp::resolver resolver;
  std::shared_ptr<Connection> connection;
  bool abandoned = false;
};

NWTLSCastV2Transport::NWTLSCastV2Transport(asio::any_io_executor executor, CastDeviceDescriptor device,
                                           std::int64_t receiveChunkSize, double writeTimeoutSeconds)
    : executor_(executor),
      device_(std::move(device)),
      receiveChunkSize_(std::max(receiveChunkSize, minimumReceiveChunkSize)),
      writeTimeout_(
          CastTaskTiming::nanoseconds(writeTimeoutSeconds > 0 ? writeTimeoutSeconds : defaultWriteTimeout, 0)),
      tlsContext_(makeTLSContext()),
      messages_(executor),
      events_(executor),
      queueRoom_(std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max())) {
  // A take may happen on any thread (a stream dropped elsewhere): the wake-up goes through the executor.
  auto wakeReadLoop = [executor, room = std::weak_ptr<asio::steady_timer>(queueRoom_)] {
    asio::post(executor, [room] {
      if (auto timer = room.lock()) {
        timer->cancel();
      }
    });
  };
  messages_.setBackpressure([](const CastInboundMessage& message) { return queuedBytes(message); }, wakeReadLoop);
  events_.setBackpressure([](const CastInboundTransportEvent& event) { return queuedBytes(event); }, wakeReadLoop);
}

NWTLSCastV2Transport::~NWTLSCastV2Transport() {
  readLoop_.cancel();
  if (pendingConnect_) {
    pendingConnect_->cancel();
  }
  if (connection_) {
    connection_->close();
  }
}

asio::awaitable<void> NWTLSCastV2Transport::connect(double timeoutSeconds) {
  if (connection_) {
    co_return;
  }
  if (pendingConnect_) {
    throw CastError::connectionFailed("Cast transport connect already in progress");
  }
  // Port 0 is no port a device listens on.
  if (device_.port <= 0 || device_.port > 65535) {
    throw CastError::invalidArgument("Invalid Cast port: " + std::to_string(device_.port));
  }
  auto self = shared_from_this();
  auto attempt = std::make_shared<ConnectAttempt>(executor_, tlsContext_, writeTimeout_);
  pendingConnect_ = attempt;
  std::exception_ptr failure;
  try {
    auto opening = withTimeout(open(attempt, device_.host, static_cast<std::uint16_t>(device_.port)), timeoutSeconds,
                               connectOperation);
    co_await std::move(opening);
  } catch (...) {
    failure = std::current_exception();
  }
  if (pendingConnect_ == attempt) {
    pendingConnect_.reset();
  }
  if (attempt->abandoned) {
    // disconnect() ran meanwhile: the caller asked to drop this connection.
    attempt->connection->close();
    throw CastError::disconnected();
  }
  if (failure) {
    attempt->connection->close();
    throw transportError(failure);
  }
  connection_ = attempt->connection;
  connection_->setOnStall([weakSelf = weak_from_this(), weakConnection = std::weak_ptr<Connection>(connection_)] {
    auto transport = weakSelf.lock();
    auto connection = weakConnection.lock();
    if (transport && connection) {
      transport->failStalledConnection(connection);
    }
  });
  readLoop_ = TaskHandle::spawn(executor_, readLoop(self, connection_), "Beamwright.Transport.CastV2.read");
}

asio::awaitable<void> NWTLSCastV2Transport::open(std::shared_ptr<ConnectAttempt> attempt, std::string host,
                                                 std::uint16_t port) {
  auto endpoints = co_await attempt->resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                                            asio::use_awaitable);
  auto& stream = attempt->connection->stream();
  co_await asio::async_connect(stream.lowest_layer(), endpoints, asio::use_awaitable);
  boost::system::error_code ignored;
  stream.lowest_layer().set_option(tcp::no_delay(true), ignored);
  // The kernel takes more only while less than this waits in it unsent: what waits beyond it waits
  // in our queue, where a heartbeat or a command can still go first. Its default is the whole send
  // buffer (up to 4 MiB here): 20 s of a device reading 200 KiB/s, ahead of every PING.
  stream.lowest_layer().set_option(
      asio::detail::socket_option::integer<IPPROTO_TCP, TCP_NOTSENT_LOWAT>(static_cast<int>(kernelUnsentLimit)),
      ignored);
  co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
}

asio::awaitable<void> NWTLSCastV2Transport::disconnect() {
  dropConnection(false);
  co_return;
}

asio::awaitable<void> NWTLSCastV2Transport::abandon() {
  dropConnection(true);
  co_return;
}

void NWTLSCastV2Transport::dropConnection(bool abandoning) {
  if (pendingConnect_) {
    pendingConnect_->abandoned = true;
    pendingConnect_->cancel();
    pendingConnect_.reset();
  }
  readLoop_.cancel();
  readLoop_ = TaskHandle();
  finishInboundStreams();
  if (auto connection = std::exchange(connection_, nullptr)) {
    // One that ended has been counted as it ended. An orderly end counts too: what it holds may
    // still arrive, or never.
    if (!connection->ended() && !connection->acknowledged()) {
      ++unacknowledgedEnds_;
    }
    connection->tearDown(closeLinger, abandoning);
  }
}

asio::awaitable<void> NWTLSCastV2Transport::send(CastEncodedCommand command) {
  if (!connection_) {
    throw CastError::disconnected();
  }
  auto connection = connection_;
  // A PING or PONG says the channel lives: behind a long queue it would say so too late. A
  // command (the platform's namespaces) must not wait behind an application's bulk data either.
  const auto& channel = command.route.namespace_;
  const auto priority = channel == CastNamespace::heartbeat() ? Connection::Priority::heartbeat
                        : channel.isCoreChromecastNamespace() ? Connection::Priority::platform
                                                              : Connection::Priority::custom;
  auto body = CastV2ChannelMessageCodec::encode(command.route, command.payload);
  auto writing = connection->write(CastV2FrameCodec::encodeFrameBody(body), priority);
  co_await std::move(writing);
}

asio::awaitable<bool> NWTLSCastV2Transport::awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since) {
  const auto deadline = saturatingDeadline(std::chrono::steady_clock::now(),
                                           CastTaskTiming::nanoseconds(std::max(timeoutSeconds, 0.0), 0));
  std::shared_ptr<Connection> connection;
  for (;;) {
    // The connection may change meanwhile (the session recovering): the current one holds what
    // was written since, unless one that ended holding bytes has been counted.
    connection = connection_;
    if (!connection || connection->stalled()) {
      co_return false;
    }
    if (connection->acknowledged()) {
      co_return unacknowledgedEnds_ == since;
    }
    if (connection->ended()) {
      co_return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      break;
    }
    const auto pause = std::min<std::chrono::steady_clock::duration>(ackPollInterval, deadline - now);
    auto pausing = sleepNanoseconds(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count()));
    co_await std::move(pausing);
  }
  readLoop_.cancel();
  endReadLoop(CastInboundTransportEvent::failure(CastError::timeout(acknowledgeOperation)), connection);
  co_return false;
}

asio::awaitable<void> NWTLSCastV2Transport::readLoop(std::shared_ptr<NWTLSCastV2Transport> self,
                                                     std::shared_ptr<Connection> connection) {
  CastV2FrameDeframer deframer(CastV2FrameDeframer::defaultMaximumFrameSize);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(self->receiveChunkSize_));
  for (;;) {
    boost::system::error_code error;
    const std::size_t received = co_await connection->stream().async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    // A loop whose connection was dropped, replaced or failed by a stalled
    // write ends silently: a late result must never reach the subscribers of
    // a later connection.
    if (self->connection_ != connection || connection->stalled() || error == asio::error::operation_aborted) {
      co_return;
    }
    if (received > 0) {
      deframer.feed(std::span<const std::uint8_t>(buffer.data(), received));
      for (;;) {
        // Frames wait in the deframer, and further bytes in the socket, until the consumers catch up.
        while (self->inboundQueueFull()) {
          boost::system::error_code woken;
          co_await self->queueRoom_->async_wait(asio::redirect_error(asio::use_awaitable, woken));
          auto cancellation = co_await asio::this_coro::cancellation_state;
          if (self->connection_ != connection || connection->stalled() ||
              cancellation.cancelled() != asio::cancellation_type::none) {
            co_return;
          }
        }
        auto result = deframer.next();
        if (result.kind == CastV2FrameDeframer::Result::Kind::needMore) {
          break;
        }
        if (result.kind == CastV2FrameDeframer::Result::Kind::invalid) {
          self->endReadLoop(CastInboundTransportEvent::failure(*result.error), connection);
          co_return;
        }
        self->deliver(result.body);
      }
    }
    if (error) {
      self->endReadLoop(isEndOfStream(error)
                            ? CastInboundTransportEvent::closed()
                            : CastInboundTransportEvent::failure(CastError::connectionFailed(error.message())),
                        connection);
      co_return;
    }
  }
}

std::pair<std::size_t, std::size_t> NWTLSCastV2Transport::inboundBacklog() const {
  const auto messages = messages_.backlog();
  const auto events = events_.backlog();
  return {std::max(messages.first, events.first), std::max(messages.second, events.second)};
}

bool NWTLSCastV2Transport::inboundQueueFull() const {
  const auto [frames, bytes] = inboundBacklog();
  return frames >= inboundQueueFrameLimit || bytes >= inboundQueueByteLimit;
}

void NWTLSCastV2Transport::deliver(const std::vector<std::uint8_t>& body) {
  CastV2ChannelMessage message;
  try {
    message = CastV2ChannelMessageCodec::decodeTransportMessage(body);
  } catch (const CastError&) {
    return;  // a body that is not a CastMessage costs only itself
  }
  if (message.payload.isUTF8()) {
    CastInboundMessage inbound{std::move(message.route), message.payload.text()};
    messages_.yield(inbound);
    events_.yield(CastInboundTransportEvent::utf8(std::move(inbound)));
  } else {
    events_.yield(
        CastInboundTransportEvent::binary(CastInboundBinaryMessage{std::move(message.route), message.payload.bytes()}));
  }
}

void NWTLSCastV2Transport::endReadLoop(const CastInboundTransportEvent& last,
                                       const std::shared_ptr<Connection>& connection) {
  // The read loop and a stalled write may both end one connection: the first one tells.
  if (connection->ended()) {
    return;
  }
  connection->markEnded();
  events_.yield(last);
  finishInboundStreams();
  // The connection stays held until disconnect(); its socket is closed so
  // sends fail at once instead of writing into a stream nobody reads.
  connection->giveUp();
  if (!connection->acknowledged()) {
    ++unacknowledgedEnds_;
  }
}

void NWTLSCastV2Transport::failStalledConnection(const std::shared_ptr<Connection>& connection) {
  // A connection already dropped or replaced leaves its successor alone.
  if (connection_ != connection) {
    return;
  }
  readLoop_.cancel();
  endReadLoop(CastInboundTransportEvent::failure(CastError::timeout(writeOperation)), connection);
}

void NWTLSCastV2Transport::finishInboundStreams() {
  messages_.finishAll();
  events_.finishAll();
}

}  // namespace beamwright
