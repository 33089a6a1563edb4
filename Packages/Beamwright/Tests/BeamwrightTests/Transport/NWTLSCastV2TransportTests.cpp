// The TLS transport against the scripted Cast receiver (castv2's codec on the
// far side) on loopback, through each of the receiver's fault switches.

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Internal/Transport/LingeringCloses.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"
#include "Beamwright/Internal/Transport/Testing/Blackhole.hpp"
#include "Beamwright/Internal/Transport/Testing/ScriptedCastReceiver.hpp"

#include "Support/AsyncTestSupport.hpp"
#include "Support/StreamCollector.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace nwtls_cast_v2_transport_tests {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using testing::StreamCollector;
using TransportEvent = CastInboundTransportEvent;

const CastNamespace testNamespace("urn:x-cast:com.driftdial.test");

CastEncodedCommand text(const CastNamespace& channel, std::string payload, std::string destination = "receiver-0") {
  return {CastRequestID(0),
          {CastEndpointID("sender-0"), CastEndpointID(std::move(destination)), channel},
          CastEncodedCommand::Payload::utf8(std::move(payload))};
}

CastError thrownBy(asio::io_context& io, asio::awaitable<void> step) {
  try {
    runAwaitable(io, std::move(step), 15s);
  } catch (const CastError& error) {
    return error;
  }
  throw std::runtime_error("the step did not fail");
}

ScriptedCastReceiver::Options quietPeer() {
  ScriptedCastReceiver::Options options;
  options.pingEveryMilliseconds = 0;
  return options;
}

std::vector<std::string> types(const std::vector<TransportEvent>& events) {
  std::vector<std::string> result;
  for (const auto& event : events) {
    switch (event.kind()) {
      case TransportEvent::Kind::utf8:
        result.push_back(json::parse(event.message()->payloadUTF8).at("type").as_string().c_str());
        break;
      case TransportEvent::Kind::binary:
        result.push_back("binary");
        break;
      case TransportEvent::Kind::failure:
        result.push_back("failure");
        break;
      case TransportEvent::Kind::closed:
        result.push_back("closed");
        break;
    }
  }
  return result;
}

// Whether `events` hold the device's answer to the request `id`.
bool answered(const std::vector<TransportEvent>& events, std::int64_t id) {
  return std::any_of(events.begin(), events.end(), [&](const TransportEvent& event) {
    if (event.kind() != TransportEvent::Kind::utf8) return false;
    const auto payload = json::parse(event.message()->payloadUTF8);
    const auto* requestId = payload.is_object() ? payload.as_object().if_contains("requestId") : nullptr;
    return requestId != nullptr && requestId->is_int64() && requestId->as_int64() == id;
  });
}

int connectionsOpened(const ScriptedCastReceiver& receiver) {
  int count = 0;
  for (const auto& entry : receiver.entries()) count += entry.event == "connected";
  return count;
}

class NWTLSCastV2TransportTest : public ::testing::Test {
 protected:
  void start(ScriptedCastReceiver::Options options = quietPeer(),
             double writeTimeout = NWTLSCastV2Transport::defaultWriteTimeout) {
    receiver = std::make_unique<ScriptedCastReceiver>(std::move(options));
    transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), receiver->device(),
                                                       NWTLSCastV2Transport::sessionReceiveChunkSize, writeTimeout);
  }

  void connect() { runAwaitable(io, transport->connect(10), 15s); }

  // Queues `frames` frames of about `bytes` each at once and runs until every send has ended
  // (false at the deadline). `outcomes` gets each send's error in order, null when it was written;
  // shared, as a send still queued when a failed check ends the test completes into it later.
  using Outcomes = std::shared_ptr<std::vector<std::optional<std::exception_ptr>>>;
  bool sendAtOnce(int frames, std::size_t bytes, std::chrono::seconds deadline, Outcomes& outcomes) {
    const std::string filler = R"({"type":"FILL","data":")" + std::string(bytes, 'x') + R"("})";
    outcomes = std::make_shared<std::vector<std::optional<std::exception_ptr>>>(frames);
    for (int i = 0; i < frames; ++i) {
      asio::co_spawn(io, transport->send(text(testNamespace, filler)),
                     [outcomes, i](std::exception_ptr error) { (*outcomes)[i] = error; });
    }
    return runUntil(
        io,
        [&] {
          return std::all_of(outcomes->begin(), outcomes->end(), [](const auto& done) { return done.has_value(); });
        },
        deadline);
  }
  void send(CastEncodedCommand command) { runAwaitable(io, transport->send(std::move(command))); }
  // A receiver STOP whose request id tells it from the others.
  void stop(int id) {
    send(text(CastNamespace::receiver(), R"({"type":"STOP","requestId":)" + std::to_string(id) + "}"));
  }
  // The request ids of the receiver-namespace frames the device got, in order.
  std::vector<std::int64_t> stopsReceived() const {
    std::vector<std::int64_t> ids;
    for (const auto& frame : receiver->receivedFrames(CastNamespace::receiver().rawValue())) {
      ids.push_back(frame.json.at("requestId").as_int64());
    }
    return ids;
  }

  // After a disconnect nothing of the transport may keep the context busy.
  void expectNothingLeftRunning() {
    io.restart();
    io.run_for(5s);
    EXPECT_TRUE(io.stopped()) << "work was still pending after disconnect";
  }

  void TearDown() override {
    if (transport) runAwaitable(io, transport->disconnect());
  }

  asio::io_context io;
  std::unique_ptr<ScriptedCastReceiver> receiver;
  std::shared_ptr<NWTLSCastV2Transport> transport;
};

TEST(NWTLSCastV2Transport, receiveChunkSizeHasAFloorAndNothingIsOpenedAtCreation) {
  asio::io_context io;
  CastDeviceDescriptor device;
  device.host = "127.0.0.1";
  device.port = 8009;
  EXPECT_EQ(NWTLSCastV2Transport(io.get_executor(), device, 100).receiveChunkSize(), 1024);
  NWTLSCastV2Transport transport(io.get_executor(), device);
  EXPECT_EQ(transport.receiveChunkSize(), 65536);
  EXPECT_FALSE(transport.holdsConnection());
}

TEST(NWTLSCastV2Transport, refusesPortsADeviceCannotListenOn) {
  asio::io_context io;
  for (std::int64_t port : {70000LL, 65536LL, -1LL, 0LL}) {
    CastDeviceDescriptor device;
    device.host = "127.0.0.1";
    device.port = port;
    auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), device);
    const auto error = thrownBy(io, transport->connect(10));
    EXPECT_EQ(error, CastError::invalidArgument("Invalid Cast port: " + std::to_string(port)));
    EXPECT_FALSE(transport->holdsConnection());
  }
  CastDeviceDescriptor device;
  device.port = 70000;
  auto transport = std::make_shared<NWTLSCastV2Transport>(io.get_executor(), device);
  EXPECT_STREQ(thrownBy(io, transport->connect(10)).what(), R"(invalidArgument("Invalid Cast port: 70000"))");
}

TEST_F(NWTLSCastV2TransportTest, sendWithoutAConnectionFailsDisconnected) {
  start();
  EXPECT_EQ(thrownBy(io, transport->send(text(testNamespace, "{}"))), CastError::disconnected());
}

TEST_F(NWTLSCastV2TransportTest, exchangesFramesWithASelfSignedReceiver) {
  start();
  StreamCollector<CastInboundMessage> messages(io, transport->inboundMessages());
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();
  connect();  // a second connect while connected opens nothing
  send(text(CastNamespace::heartbeat(), R"({"type":"PING"})"));
  const auto ping = receiver->waitForFrame(
      [](const auto& frame) { return frame.namespace_ == CastNamespace::heartbeat().rawValue(); });
  EXPECT_EQ(ping.sourceID, "sender-0");
  EXPECT_EQ(ping.destinationID, "receiver-0");
  EXPECT_FALSE(ping.binary);
  EXPECT_EQ(ping.payloadUTF8, R"({"type":"PING"})");

  ASSERT_TRUE(runUntil(io, [&] { return messages.size() == 1 && events.size() == 1; }));
  const auto& pong = messages.items()[0];
  EXPECT_EQ(pong.route,
            (CastMessageRoute{CastEndpointID("receiver-0"), CastEndpointID("sender-0"), CastNamespace::heartbeat()}));
  EXPECT_EQ(pong.payloadUTF8, R"({"type":"PONG"})");
  EXPECT_EQ(events.items()[0], TransportEvent::utf8(pong));
  EXPECT_EQ(connectionsOpened(*receiver), 1);
}

TEST_F(NWTLSCastV2TransportTest, binaryMessagesReachOnlyTheEventStreams) {
  start();
  StreamCollector<CastInboundMessage> messages(io, transport->inboundMessages());
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
  send({CastRequestID(0),
        {CastEndpointID("sender-0"), CastEndpointID("receiver-0"), testNamespace},
        CastEncodedCommand::Payload::binary(bytes)});
  send(text(testNamespace, R"({"type":"HELLO"})"));
  ASSERT_TRUE(runUntil(io, [&] { return events.size() == 2 && messages.size() == 1; }));
  EXPECT_EQ(receiver->receivedFrames(testNamespace.rawValue()).at(0).payloadBinary, bytes);
  ASSERT_EQ(events.items()[0].kind(), TransportEvent::Kind::binary);
  EXPECT_EQ(events.items()[0].binaryMessage()->payloadBinary, (std::vector<std::uint8_t>{255, 0, 3, 2, 1}));
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(json::parse(messages.items()[0].payloadUTF8).at("type"), "ECHO");
}

// Sends started together are written one after the other, whole and in the
// order they were started: two writes in flight on one TLS stream would mix.
TEST_F(NWTLSCastV2TransportTest, concurrentSendsNeverInterleave) {
  start();
  connect();
  constexpr int count = 40;
  int finished = 0;
  const std::string padding(4000, 'x');  // big enough that a write takes more than one step
  for (int i = 0; i < count; ++i) {
    asio::co_spawn(io,
                   transport->send(text(testNamespace,
                                        R"({"type":"N","n":)" + std::to_string(i) + R"(,"pad":")" + padding + "\"}")),
                   [&](std::exception_ptr error) {
                     EXPECT_FALSE(error);
                     ++finished;
                   });
  }
  ASSERT_TRUE(runUntil(io, [&] { return finished == count; }));
  ASSERT_TRUE(receiver->waitFor(
      [&](const auto&) { return receiver->receivedFrames(testNamespace.rawValue()).size() == count; }));
  const auto frames = receiver->receivedFrames(testNamespace.rawValue());
  for (int i = 0; i < count; ++i) EXPECT_EQ(frames[i].json.at("n"), i);
  EXPECT_EQ(receiver->entries().size(), count + 1U) << "no undecodable frame, one connection";
}

// Frames cut into single-byte TLS records, and junk bodies between good
// frames, still give exactly the good messages, in order.
TEST_F(NWTLSCastV2TransportTest, splitFramesAndBadBodiesCostNoGoodMessage) {
  for (const bool split : {true, false}) {
    SCOPED_TRACE(split ? "split frames" : "bad bodies");
    auto options = quietPeer();
    options.splitFrames = split;
    options.badBody = !split;
    start(options);
    StreamCollector<TransportEvent> events(io, transport->inboundEvents());
    connect();
    for (int i = 0; i < 3; ++i) {
      send(text(testNamespace, R"({"type":"HELLO","n":)" + std::to_string(i) + "}"));
    }
    ASSERT_TRUE(runUntil(io, [&] { return events.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(events.items()[i].kind(), TransportEvent::Kind::utf8);
      EXPECT_EQ(json::parse(events.items()[i].message()->payloadUTF8).at("received").at("n"), i);
    }
    runAwaitable(io, transport->disconnect());
  }
}

// The receiver ends the connection after two messages, with and without
// close_notify: both read as `closed`, after the messages that came first.
TEST_F(NWTLSCastV2TransportTest, deviceClosingGivesClosedAfterTheLastMessages) {
  for (const bool closeNotify : {true, false}) {
    SCOPED_TRACE(closeNotify ? "with close_notify" : "without close_notify");
    auto options = quietPeer();
    (closeNotify ? options.closeAfter : options.dropAfter) = 2;
    start(options);
    StreamCollector<CastInboundMessage> messages(io, transport->inboundMessages());
    StreamCollector<TransportEvent> events(io, transport->inboundEvents());
    connect();
    send(text(testNamespace, R"({"type":"ONE"})"));
    send(text(testNamespace, R"({"type":"TWO"})"));
    ASSERT_TRUE(runUntil(io, [&] { return events.ended() && messages.ended(); }));
    EXPECT_EQ(types(events.items()), (std::vector<std::string>{"ECHO", "ECHO", "closed"}));
    EXPECT_EQ(messages.size(), 2U);
    EXPECT_TRUE(transport->holdsConnection()) << "only disconnect() lets the connection go";
    EXPECT_FALSE(transport->isReadLoopRunning());
    runAwaitable(io, transport->disconnect());
  }
}

TEST_F(NWTLSCastV2TransportTest, oversizedFrameFailsTheReadLoopUntilDisconnect) {
  auto options = quietPeer();
  options.oversizedAfter = 1;
  start(options);
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();
  send(text(testNamespace, R"({"type":"ONE"})"));
  ASSERT_TRUE(runUntil(io, [&] { return events.ended(); }));
  ASSERT_EQ(types(events.items()), (std::vector<std::string>{"ECHO", "failure"}));
  const auto& failure = *events.items()[1].error();
  EXPECT_EQ(failure, CastError::invalidResponse("Cast frame exceeds max supported size"));

  EXPECT_TRUE(transport->holdsConnection());
  EXPECT_EQ(thrownBy(io, transport->send(text(testNamespace, "{}"))).kind(), CastError::Kind::connectionFailed);
  connect();  // does nothing while the dead connection is held
  EXPECT_EQ(connectionsOpened(*receiver), 1);

  runAwaitable(io, transport->disconnect());
  StreamCollector<TransportEvent> next(io, transport->inboundEvents());
  connect();
  send(text(testNamespace, R"({"type":"AGAIN"})"));
  // The receiver fails this connection the same way after its echo; both can
  // arrive in one read, so look only at what came first.
  ASSERT_TRUE(runUntil(io, [&] { return next.size() >= 1; }));
  EXPECT_EQ(types(next.items()).front(), "ECHO");
  EXPECT_EQ(connectionsOpened(*receiver), 2);
}

// A device that stops reading: what we write piles up in TCP until no byte leaves for the
// write time-out. The frame in flight and every one queued behind it fail, and so does the
// channel, as a read failure would.
TEST_F(NWTLSCastV2TransportTest, writeThePeerNeverTakesFailsItsQueueAndTheChannelAfterTheWriteTimeout) {
  auto options = quietPeer();
  options.stopReadingAfter = 1;
  start(options, 0.5);
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();
  send(text(CastNamespace::connection(), R"({"type":"CONNECT"})"));
  ASSERT_TRUE(receiver->waitFor([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return entry.event == "stopped-reading"; });
  }));

  // Far more than loopback TCP buffers: the queue stalls part-way.
  Outcomes results;
  ASSERT_TRUE(sendAtOnce(600, 60000, 30s, results)) << "a write waited without a bound";
  const auto& outcomes = *results;
  // A run of frames written, then only failures: nothing after the stall went out.
  const auto firstFailure =
      std::find_if(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return *outcome != nullptr; });
  ASSERT_NE(firstFailure, outcomes.end());
  for (auto it = firstFailure; it != outcomes.end(); ++it) {
    try {
      ASSERT_NE(**it, nullptr) << "frame " << (it - outcomes.begin()) << " went out after the stall";
      std::rethrow_exception(**it);
    } catch (const CastError& error) {
      EXPECT_EQ(error, CastError::timeout("write cast frame"));
    }
  }

  ASSERT_TRUE(runUntil(io, [&] { return events.ended(); })) << "the channel outlived its stalled write";
  ASSERT_FALSE(events.items().empty());
  EXPECT_EQ(events.items().back(), TransportEvent::failure(CastError::timeout("write cast frame")));
  EXPECT_TRUE(transport->holdsConnection());
  EXPECT_FALSE(transport->isReadLoopRunning());
  EXPECT_EQ(thrownBy(io, transport->send(text(testNamespace, "{}"))), CastError::timeout("write cast frame"))
      << "a later write gives the stall as its cause";

  // disconnect() leaves the ended state, and a new connection writes again.
  runAwaitable(io, transport->disconnect());
  connect();
  send(text(CastNamespace::connection(), R"({"type":"CONNECT"})"));
  EXPECT_NO_THROW(receiver->waitForFrame([](const auto& frame) { return frame.connection == 2; }));
}

// A device that reads steadily, only slower than we write: the queue takes far longer than the
// write time-out to drain, yet pieces keep leaving, so every frame goes out and the channel stays.
TEST_F(NWTLSCastV2TransportTest, aPeerReadingSlowlyButSteadilyTakesEveryFrameHoweverLongTheQueue) {
  auto options = quietPeer();
  // Far above the slowest pace a 3 s time-out never cuts: a full peer takes a piece once it has
  // drained 400 KiB at most (the transport's header), here within 0.4 s.
  options.readBytesPerSecond = 1200 * 1024;
  options.muteConnections = {1};  // read and logged, never answered
  start(options, 3);
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();

  // 15.6 MiB, of which the kernel holds little unsent: the last frame leaves about 13 s after it
  // was queued, so a deadline per frame from its queueing would cut this peer.
  constexpr int frames = 256;
  Outcomes results;
  ASSERT_TRUE(sendAtOnce(frames, 64000, 120s, results));
  const auto& outcomes = *results;
  const auto failed = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return *outcome; });
  EXPECT_EQ(failed, 0) << "frames cut off from a peer that kept reading";
  EXPECT_FALSE(events.ended()) << "the channel was failed as stalled";
  EXPECT_TRUE(receiver->waitFor(
      [](const auto& entries) {
        return std::count_if(entries.begin(), entries.end(),
                             [](const auto& entry) { return entry.namespace_ == testNamespace.rawValue(); }) == frames;
      },
      60s))
      << "every frame reached the peer";
}

TEST_F(NWTLSCastV2TransportTest, refusedConnectFailsAndTheNextOneSucceeds) {
  auto options = quietPeer();
  options.refuseFirst = 1;
  start(options);
  const auto error = thrownBy(io, transport->connect(10));
  EXPECT_EQ(error.kind(), CastError::Kind::connectionFailed) << error.what();
  EXPECT_FALSE(transport->holdsConnection());
  connect();
  EXPECT_TRUE(transport->holdsConnection());
}

TEST_F(NWTLSCastV2TransportTest, heldHandshakeTimesOutNamingTheConnect) {
  auto options = quietPeer();
  options.holdHandshake = true;
  start(options);
  const auto started = std::chrono::steady_clock::now();
  const auto error = thrownBy(io, transport->connect(0.2));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(error, CastError::timeout("connect cast transport"));
  EXPECT_STREQ(error.what(), R"(timeout(operation: "connect cast transport"))");
  EXPECT_FALSE(transport->holdsConnection());
}

// A disconnect while the connect still waits for the handshake wins: the
// connect fails with `disconnected` and stores no connection.
TEST_F(NWTLSCastV2TransportTest, disconnectAbandonsAPendingConnect) {
  auto options = quietPeer();
  options.holdHandshake = true;
  start(options);
  std::optional<CastError> connectError;
  bool finished = false;
  asio::co_spawn(io, transport->connect(0), [&](std::exception_ptr error) {
    finished = true;
    try {
      if (error) std::rethrow_exception(error);
    } catch (const CastError& castError) {
      connectError = castError;
    }
  });
  ASSERT_TRUE(runUntil(io, [&] {
    const auto entries = receiver->entries();
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.event == "held"; });
  }));
  EXPECT_FALSE(finished);
  runAwaitable(io, transport->disconnect());
  ASSERT_TRUE(runUntil(io, [&] { return finished; }));
  EXPECT_EQ(connectError, CastError::disconnected());
  EXPECT_FALSE(transport->holdsConnection());
  expectNothingLeftRunning();
}

TEST_F(NWTLSCastV2TransportTest, disconnectEndsStreamsSilentlyAndLeavesNothingRunning) {
  start();
  StreamCollector<CastInboundMessage> messages(io, transport->inboundMessages());
  StreamCollector<TransportEvent> events(io, transport->inboundEvents());
  connect();
  send(text(testNamespace, R"({"type":"ONE"})"));
  ASSERT_TRUE(runUntil(io, [&] { return events.size() == 1; }));
  runAwaitable(io, transport->disconnect());
  ASSERT_TRUE(runUntil(io, [&] { return events.ended() && messages.ended(); }));
  EXPECT_EQ(types(events.items()), (std::vector<std::string>{"ECHO"})) << "no closed or failure event";
  EXPECT_FALSE(transport->holdsConnection());
  EXPECT_EQ(thrownBy(io, transport->send(text(testNamespace, "{}"))), CastError::disconnected());
  ASSERT_TRUE(receiver->waitFor([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.event == "closed"; });
  })) << "the receiver saw the connection end";
  expectNothingLeftRunning();

  // A stream opened after the disconnect hears the next connection.
  StreamCollector<TransportEvent> later(io, transport->inboundEvents());
  connect();
  send(text(testNamespace, R"({"type":"TWO"})"));
  ASSERT_TRUE(runUntil(io, [&] { return later.size() == 1; }));
  EXPECT_EQ(types(later.items()), (std::vector<std::string>{"ECHO"}));
}

// A device busy elsewhere reads late, and may keep sending us statuses meanwhile. A socket closed
// with input unread is reset, and so is one closed before the device's FIN as soon as the device
// writes to it; a device reset throws away what it has not read yet. The frame written just before
// the disconnect (a STOP, say) must still reach it, however late it reads, without the disconnect
// waiting for it.
TEST_F(NWTLSCastV2TransportTest, aFrameWrittenJustBeforeADisconnectReachesADeviceThatReadsLate) {
  using WhileBusy = ScriptedCastReceiver::WhileBusy;
  start();
  const auto logged = [](const std::vector<ScriptedCastReceiver::Entry>& entries, const char* event, int connection) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry.event == event && entry.connection == connection; });
  };
  int connection = 0;
  for (const auto spell : {400ms, 1500ms, 3000ms}) {
    for (const auto whileBusy : {WhileBusy::quiet, WhileBusy::sending}) {
      SCOPED_TRACE(::testing::Message() << spell.count() << " ms, "
                                        << (whileBusy == WhileBusy::quiet ? "quiet" : "sending"));
      connect();
      ++connection;
      receiver->busyFor(spell, whileBusy);
      ASSERT_TRUE(receiver->waitFor([&](const auto& entries) { return logged(entries, "busy", connection); }));
      send(text(CastNamespace::receiver(), R"({"type":"STOP","requestId":7})"));
      runAwaitable(io, transport->disconnect());
      if (spell == 3000ms) {
        EXPECT_FALSE(logged(receiver->entries(), "idle", connection)) << "the disconnect waited for the device";
      }

      ASSERT_TRUE(runUntil(
          io, [&] { return logged(receiver->entries(), "closed", connection); }, spell + 20s))
          << "the device never ended the connection";
      const auto frames = receiver->receivedFrames(CastNamespace::receiver().rawValue());
      EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                              [&](const auto& frame) { return frame.connection == connection; }),
                1)
          << "the device never read the frame written before the disconnect";
    }
  }
}

// A device gone from the network without a word (its packets dropped both ways, nothing refused)
// acknowledges nothing: a frame's write ends all the same, as the kernel took it, but the wait for
// the device's acknowledgement does not say it arrived. Back within the wait, the kernel's resend
// takes the frame there and the wait says so. Not back by the wait's end, the connection is reset
// and its events fail; the frame is never resent, so a device back later sees only what a new
// connection brings.
TEST_F(NWTLSCastV2TransportTest, writesToADeviceGoneFromTheNetworkCountAsArrivedOnlyOnceAcknowledged) {
  if (const auto reason = testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  auto options = quietPeer();
  options.host = "127.0.0.21";
  start(options);
  testing::Blackhole hole(options.host);
  connect();
  stop(1);
  EXPECT_TRUE(runAwaitable(io, transport->awaitWritesAcknowledged(30, transport->writeMark()), 40s))
      << "a device on the network";

  {
    SCOPED_TRACE("back within the wait");
    StreamCollector<TransportEvent> answers(io, transport->inboundEvents());
    hole.cut();
    stop(2);
    std::optional<bool> acknowledged;
    asio::co_spawn(io, transport->awaitWritesAcknowledged(60, transport->writeMark()),
                   [&](std::exception_ptr, bool result) { acknowledged = result; });
    EXPECT_FALSE(runUntil(
        io, [&] { return acknowledged.has_value(); }, 1500ms))
        << "acknowledged while cut off";
    hole.restore();
    ASSERT_TRUE(runUntil(
        io, [&] { return acknowledged.has_value(); }, 70s));
    EXPECT_TRUE(*acknowledged);
    // Acknowledged once the device's TCP has it: the device reads it, and answers, a little later.
    // Its answer in, it has read the frame, and the next part's events hold none of this one.
    ASSERT_TRUE(runUntil(
        io, [&] { return answered(answers.items(), 2); }, 10s))
        << "the device never answered the frame resent once it was back";
    EXPECT_EQ(stopsReceived(), (std::vector<std::int64_t>{1, 2}));
  }
  {
    SCOPED_TRACE("not back within the wait");
    StreamCollector<TransportEvent> events(io, transport->inboundEvents());
    hole.cut();
    stop(3);
    EXPECT_FALSE(runAwaitable(io, transport->awaitWritesAcknowledged(1, transport->writeMark()), 30s));
    EXPECT_EQ(hole.bytesHeldFor(receiver->port()), 0u) << "the frame is still on its way to the device";
    ASSERT_TRUE(runUntil(io, [&] { return events.ended(); }));
    EXPECT_EQ(types(events.items()), std::vector<std::string>{"failure"});
    hole.restore();
    runAwaitable(io, transport->disconnect());
    connect();
    stop(4);
    EXPECT_TRUE(runAwaitable(io, transport->awaitWritesAcknowledged(30, transport->writeMark()), 40s));
    ASSERT_TRUE(receiver->waitFor([&](const auto&) { return stopsReceived().size() >= 3; }));
    EXPECT_EQ(stopsReceived(), (std::vector<std::int64_t>{1, 2, 4})) << "the frame of the reset connection arrived";
  }
}

// A connection given up while the device has not acknowledged what it holds (the device off the
// network: nothing comes back) is reset, so the kernel holds nothing more to resend, and a device
// back later never gets it: when the session abandons it, when a write stalls, and when an orderly
// end finds it unacknowledged at its lingering's bound. Each such end moves the write mark.
TEST_F(NWTLSCastV2TransportTest, aConnectionGivenUpHoldingWhatTheDeviceHasNotAcknowledgedIsReset) {
  if (const auto reason = testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  enum class Ending { abandoned, writeStalled, lingeredToItsBound };
  auto options = quietPeer();
  options.host = "127.0.0.23";
  start(options, 1);
  testing::Blackhole hole(options.host);
  std::vector<std::int64_t> arrived;
  int id = 0;
  for (const auto ending : {Ending::abandoned, Ending::writeStalled, Ending::lingeredToItsBound}) {
    SCOPED_TRACE(static_cast<int>(ending));
    connect();
    const auto mark = transport->writeMark();
    hole.cut();
    stop(++id);
    switch (ending) {
      case Ending::abandoned:
        runAwaitable(io, transport->abandon());
        break;
      case Ending::writeStalled: {
        Outcomes outcomes;
        ASSERT_TRUE(sendAtOnce(40, 60000, 30s, outcomes));
        runAwaitable(io, transport->disconnect());
        break;
      }
      case Ending::lingeredToItsBound:
        runAwaitable(io, transport->disconnect());
        ASSERT_TRUE(runUntil(
            io, [&] { return LingeringCloses::of(io.get_executor()).count() == 0; },
            NWTLSCastV2Transport::closeLinger + 10s));
        break;
    }
    EXPECT_EQ(hole.bytesHeldFor(receiver->port()), 0u) << "what the device never took is still on its way";
    EXPECT_NE(transport->writeMark(), mark);
    hole.restore();
    connect();
    stop(++id);
    arrived.push_back(id);
    EXPECT_TRUE(runAwaitable(io, transport->awaitWritesAcknowledged(30, transport->writeMark()), 40s));
    ASSERT_TRUE(receiver->waitFor([&](const auto&) { return stopsReceived().size() >= arrived.size(); }));
    EXPECT_EQ(stopsReceived(), arrived) << "a frame of a connection given up arrived";
    runAwaitable(io, transport->disconnect());
  }
}

// A connection still ending when its io_context goes is closed with it: nothing of it outlives the
// context. This device floods us and never reads our FIN, so it would linger for closeLinger.
TEST(NWTLSCastV2Transport, aConnectionStillEndingIsClosedWithItsContext) {
  auto options = quietPeer();
  options.floodAfter = 1;
  ScriptedCastReceiver receiver(options);
  auto io = std::make_unique<asio::io_context>();
  auto transport = std::make_shared<NWTLSCastV2Transport>(io->get_executor(), receiver.device());
  runAwaitable(*io, transport->connect(10), 15s);
  runAwaitable(*io, transport->send(text(CastNamespace::connection(), R"({"type":"CONNECT"})")));
  const auto logged = [](const char* event) {
    return [event](const std::vector<ScriptedCastReceiver::Entry>& entries) {
      return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.event == event; });
    };
  };
  ASSERT_TRUE(receiver.waitFor(logged("flooded")));
  runAwaitable(*io, transport->disconnect());
  EXPECT_EQ(LingeringCloses::of(io->get_executor()).count(), 1u) << "the connection did not wait for the device";

  transport.reset();
  io.reset();
  EXPECT_TRUE(receiver.waitFor(logged("closed"), 5s)) << "the connection outlived its context";
}

// A disconnect while frames wait for a device that stopped reading: the frame in flight and every
// one queued fail as disconnected (the caller let go of the channel), not with the error of the
// descriptor closed under them.
TEST_F(NWTLSCastV2TransportTest, framesWaitingAtADisconnectFailAsDisconnected) {
  auto options = quietPeer();
  options.stopReadingAfter = 1;
  start(options);
  connect();
  send(text(CastNamespace::connection(), R"({"type":"CONNECT"})"));
  ASSERT_TRUE(receiver->waitFor([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return entry.event == "stopped-reading"; });
  }));
  const std::string filler = R"({"type":"FILL","data":")" + std::string(60000, 'x') + R"("})";
  auto outcomes = std::make_shared<std::vector<std::optional<std::exception_ptr>>>(200);
  for (int i = 0; i < 200; ++i) {
    asio::co_spawn(io, transport->send(text(testNamespace, filler)),
                   [outcomes, i](std::exception_ptr error) { (*outcomes)[i] = error; });
  }
  // Whatever the buffers took has gone; the rest waits.
  const auto written = [&] {
    return std::count_if(outcomes->begin(), outcomes->end(), [](const auto& done) { return done.has_value(); });
  };
  ASSERT_TRUE(runUntil(io, [&] {
    const auto before = written();
    io.restart();
    io.run_for(200ms);
    return written() == before;
  }));
  ASSERT_LT(written(), 200);
  runAwaitable(io, transport->disconnect());
  ASSERT_TRUE(runUntil(io, [&] { return written() == 200; }));
  int failed = 0;
  for (const auto& outcome : *outcomes) {
    if (!*outcome) continue;
    ++failed;
    try {
      std::rethrow_exception(*outcome);
    } catch (const CastError& error) {
      EXPECT_EQ(error, CastError::disconnected()) << error.what();
    }
  }
  EXPECT_GT(failed, 0);
}

TEST_F(NWTLSCastV2TransportTest, receiverPingsUnlessSilent) {
  auto options = quietPeer();
  options.pingEveryMilliseconds = 20;
  start(options);
  StreamCollector<CastInboundMessage> messages(io, transport->inboundMessages());
  connect();
  ASSERT_TRUE(runUntil(io, [&] { return messages.size() >= 1; }));
  EXPECT_EQ(messages.items()[0].route.namespace_, CastNamespace::heartbeat());
  EXPECT_EQ(messages.items()[0].payloadUTF8, R"({"type":"PING"})");
  runAwaitable(io, transport->disconnect());

  // Silent: our PING gets no PONG, so the first thing back is the status reply.
  options.silent = true;
  start(options);
  StreamCollector<CastInboundMessage> silent(io, transport->inboundMessages());
  connect();
  send(text(CastNamespace::heartbeat(), R"({"type":"PING"})"));
  send(text(CastNamespace::receiver(), R"({"type":"GET_STATUS","requestId":1})"));
  ASSERT_TRUE(runUntil(io, [&] { return silent.size() >= 1; }));
  EXPECT_EQ(json::parse(silent.items()[0].payloadUTF8).at("type"), "RECEIVER_STATUS");
}

// The dispatcher over the real channel: replies come back through the
// transport's stream; an unanswered request times out.
TEST_F(NWTLSCastV2TransportTest, dispatcherWaitsForRepliesThroughTheChannel) {
  auto options = quietPeer();
  options.neverAnswer = {"GET_APP_AVAILABILITY"};
  start(options);
  auto dispatcher =
      std::make_shared<CastCommandDispatcher>(io.get_executor(), transport, CastEndpointID("sender-0"), 10,
                                              std::make_shared<CastRequestIDSequence>(CastRequestID(0)));
  auto messages = transport->inboundMessages();
  connect();
  asio::co_spawn(
      io,
      [](UnboundedStream<CastInboundMessage> stream,
         std::shared_ptr<CastCommandDispatcher> dispatcher) -> asio::awaitable<void> {
        for (;;) {
          auto next = stream.next();
          auto message = co_await std::move(next);
          if (!message) break;
          dispatcher->consumeInboundMessage(*message);
        }
      }(std::move(messages), dispatcher),
      [](std::exception_ptr) {});
  const auto reply =
      runAwaitable(io, dispatcher->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                     CastWire::Receiver::GetStatusRequest{}));
  EXPECT_EQ(json::parse(reply.payloadUTF8).at("requestId"), 1);

  CastWire::Receiver::GetAppAvailabilityRequest unanswered;
  unanswered.appId = {CastAppID("CC1AD845")};
  try {
    runAwaitable(
        io, dispatcher->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(), unanswered, 0.1));
    FAIL() << "an unanswered request completed";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::timeout("cast request reply"));
  }
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);

  // A waiter whose command cannot be written gets the transport's error.
  runAwaitable(io, transport->disconnect());
  try {
    runAwaitable(io, dispatcher->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                   CastWire::Receiver::GetStatusRequest{}));
    FAIL() << "sent without a connection";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::disconnected());
  }
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
}

// The highest frame count the receiver reports to have flooded us with.
std::int64_t floodedFrames(const ScriptedCastReceiver& receiver) {
  std::int64_t count = 0;
  for (const auto& entry : receiver.entries()) {
    if (entry.event == "flooded") count = std::max(count, entry.json.at("count").to_number<std::int64_t>());
  }
  return count;
}

// A device that floods a consumer that does not keep up: the queue stops at its bound,
// the rest waits in TCP, and reading goes on once the consumer catches up.
TEST_F(NWTLSCastV2TransportTest, floodBeyondTheInboundBoundWaitsInTCPUntilTheConsumerCatchesUp) {
  const std::size_t limit = NWTLSCastV2Transport::inboundQueueFrameLimit;
  auto options = quietPeer();
  options.floodAfter = 1;
  start(options);
  auto unread = transport->inboundEvents();  // held, never read while the flood runs
  connect();
  send(text(CastNamespace::connection(), R"({"type":"CONNECT"})"));

  std::size_t largest = 0;
  const auto observe = [&] {
    largest = std::max(largest, transport->inboundBacklog().first);
    return largest;
  };
  // The device has written twice the bound while the queue filled up to it.
  ASSERT_TRUE(runUntil(
      io, [&] { return observe() >= limit && floodedFrames(*receiver) >= std::int64_t(2 * limit); }, 30s))
      << "backlog " << largest << ", flooded " << floodedFrames(*receiver);
  EXPECT_EQ(largest, limit) << "the queue grew past its bound";
  EXPECT_LE(transport->inboundBacklog().second, NWTLSCastV2Transport::inboundQueueByteLimit);

  // The consumer catches up: the frames that waited in TCP arrive, in order, none lost.
  StreamCollector<TransportEvent> reader(io, std::move(unread));
  ASSERT_TRUE(runUntil(
      io, [&] { return reader.size() >= 2 * limit; }, 30s));
  const auto received = reader.items();
  EXPECT_TRUE(std::all_of(received.begin(), received.end(), [](const TransportEvent& event) {
    return event.kind() == TransportEvent::Kind::utf8 && event.message()->payloadUTF8 == R"({"type":"PING"})";
  }));
  reader.stop();
}

}  // namespace nwtls_cast_v2_transport_tests
}  // namespace
}  // namespace beamwright
