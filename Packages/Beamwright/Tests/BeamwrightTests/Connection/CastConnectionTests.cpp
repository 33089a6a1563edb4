/*
 * Tests the connection's state machine: connect, reconnect, disconnect and reported runtime
 * errors, each announced as an event to every subscriber of `events()`. The first fixture drives a
 * fake transport that records its calls (`connect`, `disconnect`, `abandon`), can hold connects
 * until released, and fails connects from a queue. The second group runs the connection over the
 * TLS transport against a scripted receiver. A `StreamCollector` sees only events emitted after it
 * subscribed, and only once the context has run.
 */
#include "Beamwright/Internal/Connection/CastConnection.hpp"
#include "Beamwright/Internal/Connection/Testing/FakeCastConnectionTransport.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"

#include "Support/AsyncTestSupport.hpp"
#include "Support/StreamCollector.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace beamwright {
namespace {

namespace cast_connection_tests {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeCastConnectionTransport;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using testing::StreamCollector;
using State = CastConnection::State;
using Event = CastConnection::Event;
using Reason = CastConnection::DisconnectReason;

// Only the connect time-out is set, in seconds; every other setting keeps its default.
CastSessionTypes::Configuration configuration(double connectTimeout = 10) {
  CastSessionTypes::Configuration result;
  result.connectTimeout = connectTimeout;
  return result;
}

// Runs `step` in the background; `done` is set when it ended, `error` holds its failure.
struct Background {
  bool done = false;
  std::optional<CastError> error;
};

// The handler marks `done` on any outcome, but only a `CastError` is kept; any other exception
// leaves `error` empty.
std::shared_ptr<Background> inBackground(asio::io_context& io, asio::awaitable<void> step) {
  auto result = std::make_shared<Background>();
  asio::co_spawn(io, std::move(step), [result](std::exception_ptr error) {
    result->done = true;
    try {
      if (error) std::rethrow_exception(error);
    } catch (const CastError& castError) {
      result->error = castError;
    }
  });
  return result;
}

class CastConnectionTest : public ::testing::Test {
 protected:
  asio::io_context io;
  std::shared_ptr<FakeCastConnectionTransport> transport =
      std::make_shared<FakeCastConnectionTransport>(io.get_executor());
  // A time-out of 7 lets tests see the value reach the transport in its recorded `timeouts`.
  CastConnection connection{io.get_executor(), configuration(7), transport};
};

TEST_F(CastConnectionTest, newConnectionIsDisconnectedAndQuiet) {
  StreamCollector<Event> events(io, connection.events());
  io.poll();
  EXPECT_EQ(connection.state(), State::disconnected());
  EXPECT_TRUE(events.items().empty());
  // Constructing a connection calls nothing on the transport.
  EXPECT_TRUE(transport->calls.empty());
}

TEST_F(CastConnectionTest, connectEmitsConnectedOnceAndASecondConnectNothing) {
  StreamCollector<Event> first(io, connection.events());
  StreamCollector<Event> second(io, connection.events());
  // The second connect, made while already connected, leaves the state alone, emits nothing and
  // calls no transport method.
  runAwaitable(io, connection.connect());
  runAwaitable(io, connection.connect());
  io.poll();
  EXPECT_EQ(connection.state(), State::connected());
  EXPECT_EQ(first.items(), std::vector<Event>{Event::connected()});
  EXPECT_EQ(second.items(), std::vector<Event>{Event::connected()});
  EXPECT_EQ(transport->calls, std::vector<std::string>{"connect"});
  // The configured connect time-out is handed to the transport unchanged.
  EXPECT_EQ(transport->timeouts, std::vector<double>{7});

  StreamCollector<Event> late(io, connection.events());
  io.poll();
  // A subscriber added after an event gets nothing; events are not replayed.
  EXPECT_TRUE(late.items().empty()) << "nothing is replayed";
}

TEST_F(CastConnectionTest, failedConnectLeavesFailedEmitsErrorAndThrowsTheSameError) {
  StreamCollector<Event> events(io, connection.events());
  // The first queued failure is a `std::runtime_error`, which comes out as `connectionFailed` with
  // its text. The second is a `CastError`, which passes unchanged, and the third connect finds the
  // queue empty and succeeds.
  transport->connectFailures.push_back(std::make_exception_ptr(std::runtime_error("no route to host")));
  transport->connectFailures.push_back(std::make_exception_ptr(CastError::timeout("connect cast transport")));
  const auto expected = CastError::connectionFailed("no route to host");
  try {
    runAwaitable(io, connection.connect());
    FAIL() << "connect succeeded";
  } catch (const CastError& error) {
    EXPECT_EQ(error, expected);
  }
  // The state keeps the very error that was thrown and emitted.
  EXPECT_EQ(connection.state(), State::failed(expected));
  EXPECT_THROW(runAwaitable(io, connection.connect()), CastError) << "a failed connection tries again";
  runAwaitable(io, connection.connect());
  io.poll();
  EXPECT_EQ(events.items(),
            (std::vector<Event>{Event::error(expected), Event::error(CastError::timeout("connect cast transport")),
                                Event::connected()}));
  // Three transport connects: a failed state does not stop a later connect from trying again.
  EXPECT_EQ(transport->calls.size(), 3U);
}

TEST_F(CastConnectionTest, reconnectClosesFirstAndEmitsReconnected) {
  runAwaitable(io, connection.connect());
  StreamCollector<Event> events(io, connection.events());
  // Holding connects parks reconnect's new transport connect, so the `reconnecting` state can be
  // observed.
  transport->holdConnects = true;
  auto reconnecting = inBackground(io, connection.reconnect());
  ASSERT_TRUE(runUntil(io, [&] { return transport->calls.size() == 3; }));
  EXPECT_EQ(connection.state(), State::reconnecting());
  // Reconnect closes the old channel with a normal disconnect before opening the new one.
  EXPECT_EQ(transport->calls, (std::vector<std::string>{"connect", "disconnect", "connect"}));
  transport->releaseConnect();
  ASSERT_TRUE(runUntil(io, [&] { return reconnecting->done; }));
  io.poll();
  EXPECT_FALSE(reconnecting->error);
  EXPECT_EQ(connection.state(), State::connected());
  // The subscriber joined after the first connect, and a reconnect announces `reconnected`, not
  // `connected`.
  EXPECT_EQ(events.items(), std::vector<Event>{Event::reconnected()});
}

TEST_F(CastConnectionTest, connectWhileConnectingReturnsAtOnce) {
  transport->holdConnects = true;
  auto first = inBackground(io, connection.connect());
  ASSERT_TRUE(runUntil(io, [&] { return transport->calls.size() == 1; }));
  EXPECT_EQ(connection.state(), State::connecting());
  // A connect issued while one is in progress returns at once, without waiting for the first or
  // calling the transport again.
  runAwaitable(io, connection.connect());
  EXPECT_FALSE(first->done);
  EXPECT_EQ(transport->calls.size(), 1U);
  transport->releaseConnect();
  ASSERT_TRUE(runUntil(io, [&] { return first->done; }));
  EXPECT_EQ(connection.state(), State::connected());
}

// Only the caller's own disconnect ends the channel in order; every other reason gives it up.
TEST_F(CastConnectionTest, disconnectAlwaysEmitsItsReasonAndAbandonsAChannelGivenUp) {
  StreamCollector<Event> events(io, connection.events());
  // Disconnecting an already disconnected connection still emits the reason and calls the
  // transport's `disconnect`.
  runAwaitable(io, connection.disconnect(Reason::requested));
  for (const auto reason : {Reason::heartbeatTimeout, Reason::remoteClosed, Reason::networkError}) {
    runAwaitable(io, connection.connect());
    runAwaitable(io, connection.disconnect(reason));
  }
  io.poll();
  EXPECT_EQ(connection.state(), State::disconnected());
  EXPECT_EQ(events.items(), (std::vector<Event>{Event::disconnected(Reason::requested), Event::connected(),
                                                Event::disconnected(Reason::heartbeatTimeout), Event::connected(),
                                                Event::disconnected(Reason::remoteClosed), Event::connected(),
                                                Event::disconnected(Reason::networkError)}));
  // Only `requested` maps to `disconnect`; each of the other three reasons makes the transport
  // `abandon` the channel.
  EXPECT_EQ(transport->calls,
            (std::vector<std::string>{"disconnect", "connect", "abandon", "connect", "abandon", "connect", "abandon"}));
}

TEST_F(CastConnectionTest, runtimeErrorChangesStateWithoutTouchingTheTransport) {
  StreamCollector<Event> events(io, connection.events());
  // A reported error moves the state to failed and emits it with no transport call; the event
  // reaches subscribers once the context runs.
  connection.reportRuntimeError(CastError::disconnected());
  io.poll();
  EXPECT_EQ(connection.state(), State::failed(CastError::disconnected()));
  EXPECT_EQ(events.items(), std::vector<Event>{Event::error(CastError::disconnected())});
  EXPECT_TRUE(transport->calls.empty());
}

// A requested disconnect wins over a connect still waiting for the transport.
TEST_F(CastConnectionTest, disconnectWinsOverAPendingConnect) {
  StreamCollector<Event> events(io, connection.events());
  transport->holdConnects = true;
  auto connecting = inBackground(io, connection.connect());
  ASSERT_TRUE(runUntil(io, [&] { return transport->calls.size() == 1; }));
  // The disconnect completes while the transport connect is still held. Once released, the connect
  // throws `disconnected` and no `connected` event is ever emitted.
  runAwaitable(io, connection.disconnect(Reason::requested));
  transport->releaseConnect();
  ASSERT_TRUE(runUntil(io, [&] { return connecting->done; }));
  io.poll();
  EXPECT_EQ(connecting->error, CastError::disconnected());
  EXPECT_EQ(connection.state(), State::disconnected());
  EXPECT_EQ(events.items(), std::vector<Event>{Event::disconnected(Reason::requested)});
}

TEST_F(CastConnectionTest, endedStreamsAreForgotten) {
  {
    StreamCollector<Event> kept(io, connection.events());
    // A subscription that is not collected. Cancelling it drops the subscriber count at once, so
    // the later error reaches only `kept`.
    auto dropped = connection.events();
    EXPECT_EQ(connection.eventSubscriberCount(), 2U);
    dropped.cancel();
    EXPECT_EQ(connection.eventSubscriberCount(), 1U);
    connection.reportRuntimeError(CastError::disconnected());
    io.poll();
    EXPECT_EQ(kept.size(), 1U);
  }
}

// The connection over the real transport against the scripted receiver.
class CastConnectionOverTLSTest : public ::testing::Test {
 protected:
  void start(ScriptedCastReceiver::Options options, double connectTimeout = 10) {
    options.pingEveryMilliseconds = 0;
    receiver = std::make_unique<ScriptedCastReceiver>(std::move(options));
    transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), receiver->device());
    connection = std::make_unique<CastConnection>(io.get_executor(), configuration(connectTimeout), transport);
  }

  void TearDown() override {
    // Disconnects so the transport and the receiver have no open connection left once the test
    // ends.
    if (connection) runAwaitable(io, connection->disconnect(Reason::requested));
  }

  asio::io_context io;
  std::unique_ptr<ScriptedCastReceiver> receiver;
  std::shared_ptr<NWTLSCastV2Transport> transport;
  std::unique_ptr<CastConnection> connection;
};

TEST_F(CastConnectionOverTLSTest, connectsReconnectsAndDisconnectsInOrder) {
  start({});
  StreamCollector<Event> events(io, connection->events());
  runAwaitable(io, connection->connect(), 15s);
  runAwaitable(io, connection->reconnect(), 15s);
  runAwaitable(io, connection->disconnect(Reason::requested));
  io.poll();
  EXPECT_EQ(events.items(),
            (std::vector<Event>{Event::connected(), Event::reconnected(), Event::disconnected(Reason::requested)}));
  // Two closes: reconnect closed the first connection and the requested disconnect closed the
  // second.
  ASSERT_TRUE(receiver->waitFor([](const auto& entries) {
    return std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.event == "closed"; }) == 2;
  })) << "both connections were closed";
  // With the collector stopped, `run_for` returns before its 5 seconds only when the context has
  // no work left, which `stopped()` then shows.
  events.stop();
  io.restart();
  io.run_for(5s);
  EXPECT_TRUE(io.stopped()) << "work was still pending after disconnect";
}

TEST_F(CastConnectionOverTLSTest, heldHandshakeFailsWithTheConnectTimeout) {
  ScriptedCastReceiver::Options options;
  options.holdHandshake = true;
  // The handshake never completes, so the 0.2-second connect time-out ends it. The error names the
  // operation `connect cast transport`.
  start(options, 0.2);
  StreamCollector<Event> events(io, connection->events());
  EXPECT_THROW(runAwaitable(io, connection->connect(), 15s), CastError);
  io.poll();
  const auto expected = CastError::timeout("connect cast transport");
  EXPECT_EQ(connection->state(), State::failed(expected));
  EXPECT_EQ(events.items(), std::vector<Event>{Event::error(expected)});
}

TEST_F(CastConnectionOverTLSTest, refusedFirstConnectionFailsThenConnects) {
  ScriptedCastReceiver::Options options;
  // The receiver refuses one connection: the first connect fails with `connectionFailed`, and the
  // retry succeeds.
  options.refuseFirst = 1;
  start(options);
  StreamCollector<Event> events(io, connection->events());
  EXPECT_THROW(runAwaitable(io, connection->connect(), 15s), CastError);
  EXPECT_EQ(connection->state().kind(), State::Case::failed);
  EXPECT_EQ(connection->state().error()->kind(), CastError::Kind::connectionFailed);
  runAwaitable(io, connection->connect(), 15s);
  io.poll();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events.items()[0].kind(), Event::Case::error);
  EXPECT_EQ(events.items()[1], Event::connected());
}

TEST_F(CastConnectionOverTLSTest, disconnectWinsOverAConnectWaitingForTheHandshake) {
  ScriptedCastReceiver::Options options;
  options.holdHandshake = true;
  start(options, 0);
  StreamCollector<Event> events(io, connection->events());
  auto connecting = inBackground(io, connection->connect());
  // Waits until the receiver has logged `held`, so the disconnect arrives while the connect is
  // inside the handshake.
  ASSERT_TRUE(runUntil(io, [&] {
    const auto entries = receiver->entries();
    return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.event == "held"; });
  }));
  runAwaitable(io, connection->disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(io, [&] { return connecting->done; }));
  io.poll();
  EXPECT_EQ(connecting->error, CastError::disconnected());
  EXPECT_EQ(connection->state(), State::disconnected());
  // The transport no longer holds the connection it had opened for the abandoned connect.
  EXPECT_FALSE(transport->holdsConnection());
  EXPECT_EQ(events.items(), std::vector<Event>{Event::disconnected(Reason::requested)});
}

}  // namespace cast_connection_tests
}  // namespace
}  // namespace beamwright
