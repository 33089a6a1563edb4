#pragma once
// CastConnection: a session's connection state (disconnected, connecting,
// connected, reconnecting, failed) and the driver of its transport's connect
// and disconnect. Every change that matters is published, after the state is
// written, as a ConnectionEvent on each stream handed out by events(); streams
// start empty, buffer without limit and are never finished by the connection.
//
// A requested disconnect, or a later reconnect, wins over a connect or
// reconnect still waiting for the transport: that attempt then fails with
// CastError::disconnected and writes no state and emits no event of its own.
//
// Lives on the session's strand: every member is called and awaited there.
// The transport is shared with the rest of the session.

#include "Beamwright/Internal/Connection/CastConnectionTransport.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

namespace beamwright {

class CastConnection {
 public:
  using State = CastSessionTypes::ConnectionState;
  using Event = CastSessionTypes::ConnectionEvent;
  using DisconnectReason = CastSessionTypes::DisconnectReason;

  CastConnection(boost::asio::any_io_executor executor, CastSessionTypes::Configuration configuration,
                 std::shared_ptr<CastConnectionTransport> transport);

  const State& state() const noexcept { return state_; }
  // A new stream of later events, registered before it is returned.
  UnboundedStream<Event> events() { return events_.subscribe(); }
  std::size_t eventSubscriberCount() const { return events_.subscriberCount(); }

  // Opens the transport unless already connecting or connected (then returns
  // at once). A failure leaves `failed`, emits `error` and is thrown as a CastError.
  boost::asio::awaitable<void> connect();
  // Closes and reopens the transport from any state; emits `reconnected`.
  boost::asio::awaitable<void> reconnect();
  // Closes the transport (abandons it, for any reason but `requested`); always ends `disconnected`
  // and emits the reason.
  boost::asio::awaitable<void> disconnect(DisconnectReason reason);
  // Records a failure the runtime found; does not touch the transport.
  void reportRuntimeError(const CastError& error);

 private:
  boost::asio::awaitable<void> open(Event success);
  void emit(const Event& event) { events_.yield(event); }

  CastSessionTypes::Configuration configuration_;
  State state_ = State::disconnected();
  StreamFanOut<Event> events_;
  std::shared_ptr<CastConnectionTransport> transport_;
  // Bumped by every disconnect and reconnect, so a connect that was waiting meanwhile knows it lost.
  std::uint64_t disconnectGeneration_ = 0;
};

}  // namespace beamwright
