#pragma once
// NWTLSCastV2Transport: the session's TLS channel to one cast device. It opens
// one TLS connection at a time to the device's host and port, writes each
// command as one Cast V2 frame (one write in flight per connection: frames
// queue behind each other, so concurrent senders never interleave bytes), and
// runs one read loop that deframes what arrives and fans it out to the
// inbound message and event streams. Frames not yet started wait in three
// classes, each in its own order: heartbeats (PING, PONG) first, then the Cast
// platform's namespaces (connection, receiver, media, multizone), then custom
// namespaces. A long queue of an application's bulk data must hold back
// neither the sign that the channel lives nor a command. The kernel keeps at
// most about kernelUnsentLimit of it unsent (TCP_NOTSENT_LOWAT; its default
// is the whole send buffer, 4 MiB here: 20 s of a device reading 200 KiB/s),
// so a heartbeat or a command waits behind the frame in flight and what the
// device's side holds unread. That we cannot bound: the device's kernel takes
// what its receive window allows, however slowly its application reads.
// Measured on loopback at 200 KiB/s (bench_cast_slow_reader), the answer to a
// PING or a GET_STATUS came 0.6 to 1.9 s after it was sent (per-run medians),
// 2 s at worst, the device's side holding 240 to 400 KiB; against another
// receiver 1.5 to 3.4 s, 3.7 s at worst, holding 342 to 585 KiB. A device that
// sends no PING of its own and reads far slower answers ours too late: at 8
// and 16 KiB/s a session took it for silent 15 s into a queue of 100 frames of
// 32 KiB (three of its 5 s heartbeat intervals without a word), and the frames
// still queued failed as disconnected; at 12 KiB/s, and in one run of three at
// 20, the write time-out below cut the channel first (10 to 50 s in). Reading
// 22.5 to 23.1 KiB/s it was still taken for silent, 15.0 to 15.3 s in (three
// runs of three); reading 25.8 and 32 KiB/s, never in the 70 s measured (none of
// three), nor at the bench's 24 in its 60 s (one run). The line lies where what
// waits ahead of our PING (the frame in flight, what the kernel holds unsent and
// the device's side) takes longer to read than the session's 15 s of silence:
// 15 s at 23.1 and 25.8 KiB/s are 347 and 387 KiB.
//
// Any server certificate is accepted: cast devices present self-signed,
// per-device certificates. That choice lives only in this transport's own TLS
// context; there is never a fallback to plain TCP.
//
// Writes have a deadline that measures progress, counted in pieces of at most
// one TLS record (16 KiB of frame) handed whole to the socket: while frames
// wait, a write time-out without a piece going out means the device stopped
// reading, or reads too slowly. The frame in flight and every one queued behind
// it fail with CastError::timeout("write cast frame"), and the connection fails
// as on a read error: its socket is closed and the event streams get
// failure(that time-out), then end. Once the device's side is full, the
// kernel takes a piece only after the device has drained part of it, as its
// TCP window opens again: measured on loopback, 140 to 400 KiB
// (bench_cast_slow_reader, at paces from 100 KiB/s to 3.2 MiB/s). A device
// that drains less than that per write time-out is cut: at a session's 10 s,
// one slower than about 14 KiB/s always is, one up to about 40 KiB/s at
// times, one faster never, however long the queue. One that stops costs a
// sender at most the write time-out past the last piece it took.
//
// Inbound frames wait in the subscribers' streams until consumed. Any host on
// the network can pose as a device, so that queue is bounded: while any
// current stream holds inboundQueueFrameLimit frames or inboundQueueByteLimit
// bytes of payload, the read loop stops reading and TCP pushes back on the
// sender; it reads on once the slowest consumer has caught up below both.
//
// Lifecycle: idle (nothing held) -> connected (connection held, read loop
// running) -> ended (the device closed, a read failed or a write stalled:
// connection still held, streams ended, later sends fail on the dead socket).
// connect() is a no-op while a connection is held; disconnect() returns to
// idle from any state and also abandons a connect that is still in progress,
// which then fails with CastError::disconnected instead of storing a connection;
// frames still waiting to be written then fail with CastError::disconnected too,
// and the connection ends with our FIN after what was written. disconnect()
// returns then, and a connect may follow at once; the socket lingers to the
// device's FIN (LingeringCloses: why; closeLinger at most). abandon() is
// disconnect() for a channel given up: a connection holding bytes the device
// has not acknowledged is reset at once instead.
//
// A write's end says the kernel took the frame, not that it reached the device:
// a device gone from the network without a word (Wi-Fi lost) acknowledges
// nothing, and the kernel resends into the void. awaitWritesAcknowledged() tells
// when the device's TCP has taken all, reading the socket's unacknowledged count
// (SIOCOUTQ) every ackPollInterval: the kernel signals no acknowledgement.
// Given up while it still holds such bytes (abandon(), a write time-out, a read
// that ended, a wait for acknowledgement that timed out, a lingering close at
// its bound), a connection is reset, never closed in order: the kernel would
// resend them for minutes after, and a device back on the network would act on
// them long after we gave them up (a STOP ending a cast ticked again since,
// whose LAUNCH kept the session id). Only the transport's destruction, as the
// program ends, closes in order whatever it holds.
//
// Lives on the session's strand: every member is called and awaited there.
// Create it with std::make_shared; the read loop and the write queue hold it
// (or their connection) until they end, and disconnect() ends both.

#include "Beamwright/Internal/Commanding/CastCommandTransport.hpp"
#include "Beamwright/Internal/Connection/CastConnectionTransport.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Transport/CastInboundEventTransport.hpp"
#include "Beamwright/Internal/Transport/CastInboundMessageTransport.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace beamwright {

class NWTLSCastV2Transport final : public CastCommandTransport,
                                   public CastConnectionTransport,
                                   public CastInboundMessageTransport,
                                   public CastInboundEventTransport,
                                   public std::enable_shared_from_this<NWTLSCastV2Transport> {
 public:
  static constexpr std::int64_t minimumReceiveChunkSize = 1024;
  static constexpr std::int64_t sessionReceiveChunkSize = 65536;
  static constexpr const char* connectOperation = "connect cast transport";
  static constexpr const char* writeOperation = "write cast frame";
  static constexpr const char* acknowledgeOperation = "acknowledge cast frames";
  static constexpr double defaultWriteTimeout = 10;
  // At most about this much of what we write waits in the kernel unsent (TCP_NOTSENT_LOWAT).
  static constexpr std::size_t kernelUnsentLimit = 16 * 1024;
  // After disconnect() a connection's socket, our FIN sent, waits for the device's FIN at most this long.
  static constexpr std::chrono::seconds closeLinger{10};
  static constexpr std::chrono::milliseconds ackPollInterval{20};
  // Far above what a session ever leaves unread (a status burst is a few
  // frames); a 64 KiB frame limit puts 4 MiB at 64 of the largest frames.
  static constexpr std::size_t inboundQueueFrameLimit = 256;
  static constexpr std::size_t inboundQueueByteLimit = 4 * 1024 * 1024;

  // Touches no network. `receiveChunkSize` is raised to at least 1,024. A
  // `writeTimeoutSeconds` of 0 or less (or NaN) means defaultWriteTimeout:
  // a write is never left without a bound.
  NWTLSCastV2Transport(boost::asio::any_io_executor executor, CastDeviceDescriptor device,
                       std::int64_t receiveChunkSize = sessionReceiveChunkSize,
                       double writeTimeoutSeconds = defaultWriteTimeout);
  ~NWTLSCastV2Transport() override;

  NWTLSCastV2Transport(const NWTLSCastV2Transport&) = delete;
  NWTLSCastV2Transport& operator=(const NWTLSCastV2Transport&) = delete;

  const CastDeviceDescriptor& device() const noexcept { return device_; }
  std::int64_t receiveChunkSize() const noexcept { return receiveChunkSize_; }
  // True from a successful connect until disconnect(), also after the read loop ended.
  bool holdsConnection() const noexcept { return connection_ != nullptr; }
  bool isReadLoopRunning() const noexcept { return readLoop_ && !readLoop_.isFinished(); }
  // The largest number of frames and payload bytes any current inbound stream holds unconsumed.
  std::pair<std::size_t, std::size_t> inboundBacklog() const;

  // Throws CastError::invalidArgument("Invalid Cast port: <port>") before
  // anything is created, CastError::timeout("connect cast transport") when not
  // ready within `timeoutSeconds` (> 0), connectionFailed with the network's
  // text, or disconnected when disconnect() abandoned this connect.
  boost::asio::awaitable<void> connect(double timeoutSeconds) override;
  boost::asio::awaitable<void> disconnect() override;
  boost::asio::awaitable<void> abandon() override;

  // CastError::disconnected without a connection, or when disconnect() lets go of it before the
  // frame is written; codec errors unchanged;
  // connectionFailed with the network's text when the write fails;
  // timeout("write cast frame") when the connection stalls (no TLS record out for the write time-out).
  boost::asio::awaitable<void> send(CastEncodedCommand command) override;
  // Counts the connections that ended holding bytes the device had not acknowledged.
  std::uint64_t writeMark() const override { return unacknowledgedEnds_; }
  // True once the device's TCP has acknowledged every byte written since `since`: every byte written
  // on the connection, frames queued at the call included (also for a connection the device ended
  // after acknowledging all), and no connection since `since` ended holding bytes it had not. False
  // at once without a connection or after a stall; false, once the connection has acknowledged all,
  // when one ended since `since` holding bytes; false when `timeoutSeconds` passes first: then the
  // connection still open is reset and fails as on a read error with
  // CastError::timeout("acknowledge cast frames"), so that nothing of it arrives late.
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since) override;

  UnboundedStream<CastInboundMessage> inboundMessages() override { return messages_.subscribe(); }
  UnboundedStream<CastInboundTransportEvent> inboundEvents() override { return events_.subscribe(); }

 private:
  class Connection;
  struct ConnectAttempt;

  static boost::asio::awaitable<void> open(std::shared_ptr<ConnectAttempt> attempt, std::string host,
                                           std::uint16_t port);
  static boost::asio::awaitable<void> readLoop(std::shared_ptr<NWTLSCastV2Transport> self,
                                               std::shared_ptr<Connection> connection);

  void deliver(const std::vector<std::uint8_t>& body);
  bool inboundQueueFull() const;
  void endReadLoop(const CastInboundTransportEvent& last, const std::shared_ptr<Connection>& connection);
  // The current connection stalled on a write: the channel fails as on a read error.
  void failStalledConnection(const std::shared_ptr<Connection>& connection);
  void finishInboundStreams();

  boost::asio::any_io_executor executor_;
  CastDeviceDescriptor device_;
  std::int64_t receiveChunkSize_;
  std::uint64_t writeTimeout_;  // nanoseconds
  std::shared_ptr<boost::asio::ssl::context> tlsContext_;
  // Ends the current connection: its frames not yet written fail as disconnected, and it closes in
  // order (`abandoning` false) or, holding bytes the device has not acknowledged, is reset.
  void dropConnection(bool abandoning);

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<ConnectAttempt> pendingConnect_;
  std::uint64_t unacknowledgedEnds_ = 0;  // connections that ended holding bytes the device had not acknowledged
  StreamFanOut<CastInboundMessage> messages_;
  StreamFanOut<CastInboundTransportEvent> events_;
  // Woken (on the executor) whenever a consumer takes from its stream.
  std::shared_ptr<boost::asio::steady_timer> queueRoom_;
  TaskHandle readLoop_;
};

}  // namespace beamwright
