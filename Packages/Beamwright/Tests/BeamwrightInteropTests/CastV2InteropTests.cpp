// Our Cast V2 framing, envelope and payloads against an independent implementation: the
// castv2 npm package's server, run as a TLS receiver on loopback. Requests are the
// project's own records and builders; replies are read with the project's decoders.

#include "NodeCastPeer.hpp"
#include "Beamwright/Internal/Transport/Testing/SelfSignedCertificate.hpp"
#include "BeamwrightTestingPaths.hpp"
#include "TestCastChannelClient.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastMediaPayloadBuilder.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaStatus.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace beamwright {
namespace {

namespace asio = boost::asio;
namespace Receiver = CastWire::Receiver;
namespace Media = CastWire::Media;
using testing::NodeCastPeer;
using testing::SelfSignedCertificate;
using testing::TestCastChannelClient;

// Ten seconds in nanoseconds. Each awaited network step gets its own deadline, so a silent peer
// fails the test with the step's name instead of leaving io.run() waiting forever.
constexpr std::uint64_t stepDeadline = 10'000'000'000;  // 10 s per network step

// Sleeps for one step deadline and then throws a runtime_error naming the step. It never produces
// a T; the T only lets it race against work of the same type.
template <class T>
asio::awaitable<T> failAfterDeadline(const char* step) {
  co_await sleepNanoseconds(stepDeadline);
  throw std::runtime_error(std::string("timed out: ") + step);
}

// Races the work against failAfterDeadline, and the first to complete decides the outcome. The
// caller sees either the work's value or the "timed out: <step>" error.
template <class T>
asio::awaitable<T> within(asio::awaitable<T> work, const char* step) {
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto deadline = failAfterDeadline<T>(step);
  auto race = raceFirst(std::move(work), std::move(deadline));
  co_return co_await std::move(race);
}

// The same race for work that yields nothing. A timeout still reaches the caller as the thrown
// runtime_error.
inline asio::awaitable<void> within(asio::awaitable<void> work, const char* step) {
  auto deadline = failAfterDeadline<void>(step);
  auto race = raceFirst(std::move(work), std::move(deadline));
  co_await std::move(race);
}

// Steps with trivial arguments only, so a co_await on them holds no non-trivial temporary.
asio::awaitable<void> connectWithin(TestCastChannelClient& client, unsigned short port) {
  // One deadline covers both the TCP connect and the TLS handshake, because client.connect awaits
  // both in turn.
  auto connecting = within(client.connect(port), "TLS connect");
  co_await std::move(connecting);
}

// Each receive is raced on its own, so the step name shows exactly which expected reply never
// arrived.
asio::awaitable<CastV2ChannelMessage> receiveWithin(TestCastChannelClient& client, const char* step) {
  auto receiving = within(client.receive(), step);
  co_return co_await std::move(receiving);
}

// Every request travels from sender-0. The route checks below expect replies with source and
// destination swapped.
const CastEndpointID sender("sender-0");
const CastEndpointID receiver("receiver-0");
// The peer echoes messages on this namespace. A UTF-8 message comes back as a JSON reply of type
// ECHO holding the original under "received", and binary bytes come back reversed, as the
// assertions below rely on.
const CastNamespace testNamespace("urn:x-cast:com.driftdial.test");

// Wraps a UTF-8 payload in a route from sender to `to`, which defaults to receiver-0. After
// LAUNCH, the app's transport id is passed as `to`.
CastV2ChannelMessage text(const CastNamespace& channel, std::string payload, const CastEndpointID& to = receiver) {
  return {{sender, to, channel}, CastV2ChannelPayload::utf8(std::move(payload))};
}

// An untracked request as the project encodes it.
template <class Payload>
CastV2ChannelMessage untracked(const CastNamespace& channel, Payload payload, const CastEndpointID& to = receiver) {
  const CastOutboundMessage<Payload> message{{sender, to, channel}, std::move(payload)};
  // encodePayload yields only the payload JSON, not the route, so the route reaches the peer only
  // through the envelope fields.
  return text(channel, CastMessageJSONCodec::encodePayload(message), to);
}

// A tracked request: the encoded payload with its "requestId".
template <class Payload>
CastV2ChannelMessage tracked(const CastNamespace& channel, Payload payload, std::int64_t requestID,
                             const CastEndpointID& to = receiver) {
  const CastOutboundMessage<Payload> message{{sender, to, channel}, std::move(payload)};
  // encodeWithRequestID sets or replaces "requestId" in the already-encoded text. The peer echoes
  // that number in its reply, and the tests check it with member().
  return text(
      channel,
      CastMessageJSONCodec::encodeWithRequestID(CastMessageJSONCodec::encodePayload(message), CastRequestID(requestID)),
      to);
}

template <class Record>
Record decoded(const CastV2ChannelMessage& message) {
  // Reads the payload text into Record with the project's decoder. A decode failure throws and
  // fails the test.
  return CastMessageJSONCodec::decodePayload<Record>(message.payload.text());
}

// A member the records leave out (the request id, the peer's own "senderConnected").
JSONValue member(const CastV2ChannelMessage& message, const char* key) {
  // Decodes the whole payload as a generic object, so members that the typed records drop are
  // still reachable.
  return decoded<JSONValue::Object>(message).at(key);
}

// Each test gets a fresh folder holding a new self-signed certificate and a newly started peer
// process that serves it.
class CastV2Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // When DRIFTDIAL_TEST_WORK is set, the folder is created under that path; otherwise it goes
    // under the system temp directory.
    const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
    std::string pattern = (work ? std::filesystem::path(work) : std::filesystem::temp_directory_path())
                              .append("cast-interop-XXXXXX")
                              .string();
    // mkdtemp rewrites the trailing XXXXXX in place, so afterwards pattern holds the created
    // folder's path. A null return makes the ASSERT stop the test before its body runs.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const auto certificate = SelfSignedCertificate::create(folder_);
    // The peer constructor waits for the port the process reports and throws if none arrives. A
    // failed start therefore fails SetUp.
    peer_ = std::make_unique<NodeCastPeer>(beamwright::testing::kCastPeerDir, certificate.certificatePath,
                                           certificate.keyPath);
  }

  void TearDown() override {
    // The peer process is stopped first, and only then is the folder with its key and certificate
    // removed.
    peer_.reset();
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs `exchange` against the peer and returns every message it collected.
  template <class Exchange>
  std::vector<CastV2ChannelMessage> run(Exchange exchange) {
    asio::io_context io;
    std::vector<CastV2ChannelMessage> received;
    std::exception_ptr failure;
    bool finished = false;
    // The completion handler records any exception. io.run() returns once the coroutine has
    // finished and no other work is pending.
    asio::co_spawn(io, exchange(peer_->port(), received), [&](std::exception_ptr error) {
      failure = error;
      finished = true;
    });
    io.run();
    // If finished is still false, io.run() ran out of work while the coroutine was suspended.
    EXPECT_TRUE(finished);
    if (failure) {
      // A failure, such as a step timeout or a decode error, is rethrown on the test thread, so
      // gtest reports it with its message.
      std::rethrow_exception(failure);
    }
    return received;
  }

  std::filesystem::path folder_;
  std::unique_ptr<NodeCastPeer> peer_;
};

// CONNECT gets no reply. Each later request's reply is read before the next send, so
// received[0..3] are the receiver status, the pong, the binary echo and the text echo.
TEST_F(CastV2Interop, connectStatusHeartbeatTextAndBinaryRoundTrip) {
  const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x80, '{', 0xC3};
  const std::string note = "Sveriges Radio P1 \xE2\x80\x94 \xC3\x96 \xF0\x9F\x93\xBB";
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    // The client is bound to this coroutine's executor, so all its I/O runs on the io_context
    // inside run().
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    // Each step is a named local: g++ 12 co_await trap, see RaceFirst.hpp.
    auto connect =
        within(client.send(untracked(CastNamespace::connection(), CastWire::Connection::ConnectRequest{})), "CONNECT");
    co_await std::move(connect);
    auto getStatus =
        within(client.send(tracked(CastNamespace::receiver(), Receiver::GetStatusRequest{}, 1)), "GET_STATUS");
    co_await std::move(getStatus);
    // The RECEIVER_STATUS answering GET_STATUS, sent with requestId 1.
    out.push_back(co_await receiveWithin(client, "RECEIVER_STATUS"));
    auto ping = within(client.send(untracked(CastNamespace::heartbeat(), CastWire::Heartbeat::Message{})), "PING");
    co_await std::move(ping);
    out.push_back(co_await receiveWithin(client, "PONG"));
    auto binary =
        within(client.send({{sender, receiver, testNamespace}, CastV2ChannelPayload::binary(bytes)}), "binary");
    co_await std::move(binary);
    out.push_back(co_await receiveWithin(client, "binary reply"));
    auto utf8 = within(client.send(untracked(testNamespace, JSONValue::Object{{"type", "NOTE"}, {"text", note}})),
                       "UTF-8 text");
    co_await std::move(utf8);
    out.push_back(co_await receiveWithin(client, "text reply"));
  });
  ASSERT_EQ(received.size(), 4U);

  const auto& status = received[0];
  // The reply goes from receiver-0 back to sender-0 on the receiver namespace, the reverse of the
  // request's route.
  EXPECT_EQ(status.route, (CastMessageRoute{receiver, sender, CastNamespace::receiver()}));
  ASSERT_TRUE(status.payload.isUTF8());
  const auto statusResponse = decoded<Receiver::StatusResponse>(status);
  EXPECT_EQ(statusResponse.type, CastReceiverMessageType::receiverStatus);
  // Before any LAUNCH, the peer reports volume 0.5 and an empty application list.
  EXPECT_EQ(statusResponse.status.volume.level, 0.5);
  EXPECT_EQ(statusResponse.status.applications, std::vector<Receiver::Application>{});
  // The peer echoes the requestId 1 sent with GET_STATUS.
  EXPECT_EQ(member(status, "requestId"), JSONValue(1.0));
  EXPECT_EQ(member(status, "senderConnected"), JSONValue(true)) << "the peer read our CONNECT first";

  EXPECT_EQ(received[1].route.namespace_, CastNamespace::heartbeat());
  EXPECT_EQ(decoded<CastWire::Heartbeat::Message>(received[1]).type, CastWire::Heartbeat::MessageType::pong);

  ASSERT_FALSE(received[2].payload.isUTF8()) << "a binary payload comes back as BINARY";
  // The peer reverses the bytes, so the expected reply is {0xC3, '{', 0x80, 0x10, 0xFF, 0x00}.
  EXPECT_EQ(received[2].payload.bytes(), std::vector<std::uint8_t>(bytes.rbegin(), bytes.rend()));

  ASSERT_TRUE(received[3].payload.isUTF8());
  EXPECT_EQ(member(received[3], "type"), JSONValue("ECHO"));
  // The peer returns the sent NOTE object under "received", so its "text" must equal note exactly.
  EXPECT_EQ(member(received[3], "received").objectValue()->at("text"), JSONValue(note))
      << "UTF-8 text survives both directions";
}

// LAUNCH and LOAD as the project builds them, answered by the peer's RECEIVER_STATUS and
// MEDIA_STATUS, which the project's decoders read back.
TEST_F(CastV2Interop, launchThenLoadReachThePeerAndTheirStatusesDecode) {
  const CastMediaItem radio{boost::urls::url("https://radio.test/p3.m3u8"),
                            "application/x-mpegURL",
                            CastStreamType::live,
                            CastMediaMetadata::generic("P3 \xE2\x80\x94 Musik", "Sveriges Radio", {}),
                            {},
                            {},
                            {}};
  // The payload is built outside the coroutine so the last check can compare the echoed metadata
  // with load.media.metadata.
  const auto load = CastMediaPayloadBuilder::load(radio, CastMediaControllerTypes::LoadOptions{true, 0.0, {}, {}});
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    auto connect =
        within(client.send(untracked(CastNamespace::connection(), CastWire::Connection::ConnectRequest{})), "CONNECT");
    co_await std::move(connect);
    Receiver::LaunchRequest launch;
    launch.appId = CastAppID::defaultMediaReceiver();
    // LAUNCH goes to receiver-0 with requestId 2, and its RECEIVER_STATUS is read before anything
    // is sent to the app.
    auto launching = within(client.send(tracked(CastNamespace::receiver(), launch, 2)), "LAUNCH");
    co_await std::move(launching);
    out.push_back(co_await receiveWithin(client, "RECEIVER_STATUS after LAUNCH"));
    const auto launchedStatus = decoded<Receiver::StatusResponse>(out.back());
    // The transport id from the LAUNCH reply becomes the destination of the app CONNECT and of
    // LOAD. value() and at(0) throw if the peer reported no application, which fails run().
    const CastEndpointID transport(launchedStatus.status.applications.value().at(0).transportId.value().rawValue());
    auto connectApp =
        within(client.send(untracked(CastNamespace::connection(), CastWire::Connection::ConnectRequest{}, transport)),
               "CONNECT app");
    co_await std::move(connectApp);
    // LOAD is sent to the app's transport, not to receiver-0, with requestId 3.
    auto loading = within(client.send(tracked(CastNamespace::media(), load, 3, transport)), "LOAD");
    co_await std::move(loading);
    out.push_back(co_await receiveWithin(client, "MEDIA_STATUS"));
  });
  ASSERT_EQ(received.size(), 2U);

  const auto launched = decoded<Receiver::StatusResponse>(received[0]);
  ASSERT_TRUE(launched.status.applications && launched.status.applications->size() == 1);
  const auto& app = launched.status.applications->front();
  EXPECT_EQ(app.appId, CastAppID::defaultMediaReceiver()) << "the peer read our appId";
  // The peer names its app's transport "transport-1", and the MEDIA_STATUS route below must come
  // from that same id.
  EXPECT_EQ(app.transportId, CastTransportID("transport-1"));
  EXPECT_EQ(member(received[0], "requestId"), JSONValue(2.0));

  const auto& mediaStatus = received[1];
  // MEDIA_STATUS comes from the app's transport back to sender-0 on the media namespace.
  EXPECT_EQ(mediaStatus.route, (CastMessageRoute{CastEndpointID("transport-1"), sender, CastNamespace::media()}));
  EXPECT_EQ(member(mediaStatus, "requestId"), JSONValue(3.0));
  EXPECT_EQ(member(mediaStatus, "senderConnected"), JSONValue(true)) << "the peer read our CONNECT to the app";
  const auto statuses = decoded<Media::StatusResponse>(mediaStatus);
  ASSERT_EQ(statuses.status.size(), 1U);
  const auto& status = statuses.status.front();
  EXPECT_EQ(status.playerState, CastPlayerState::buffering) << "autoplay arrived";
  EXPECT_EQ(status.currentTime, 0.0);
  ASSERT_TRUE(status.media);
  EXPECT_EQ(status.media->contentId, "https://radio.test/p3.m3u8");
  EXPECT_EQ(status.media->contentType, "application/x-mpegURL");
  EXPECT_EQ(status.media->streamType, CastStreamType::live);
  EXPECT_EQ(status.media->metadata, load.media.metadata) << "the metadata made the round trip unchanged";
}

// All 200 frames are written before any reply is read. Replies can therefore arrive several to a
// read, and the client's deframer must split them.
TEST_F(CastV2Interop, manyFramesBackToBackAreAllAnsweredInOrder) {
  constexpr int count = 200;
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    // No CONNECT precedes these sends; the test expects the echo namespace to answer anyway.
    for (int i = 0; i < count; ++i) {
      auto send = within(client.send(untracked(testNamespace, JSONValue::Object{{"type", "N"}, {"n", i}})), "send");
      co_await std::move(send);
    }
    for (int i = 0; i < count; ++i) {
      out.push_back(co_await receiveWithin(client, "echo"));
    }
  });
  ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The i-th reply carries n == i, which shows that no frame was lost or reordered.
    EXPECT_EQ(member(received[static_cast<std::size_t>(i)], "received").objectValue()->at("n"), JSONValue(i));
  }
}

TEST_F(CastV2Interop, peerFaultsAreReadAsTheyShouldBe) {
  std::optional<CastError> oversizedError;
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    // By its label, the peer writes the SPLIT reply one byte at a time. receive() must keep
    // reading and feeding the deframer until a whole frame has built up.
    auto split = within(client.send(untracked(testNamespace, JSONValue::Object{{"type", "SPLIT"}})), "SPLIT");
    co_await std::move(split);
    out.push_back(co_await receiveWithin(client, "byte-by-byte reply"));
    // The peer answers BAD_BODY with three frames, and the middle one's body fails to decode.
    // receive() drops that body and continues, so the next two reads give FIRST and THIRD.
    auto badBody = within(client.send(untracked(testNamespace, JSONValue::Object{{"type", "BAD_BODY"}})), "BAD_BODY");
    co_await std::move(badBody);
    out.push_back(co_await receiveWithin(client, "frame before the bad body"));
    out.push_back(co_await receiveWithin(client, "frame after the bad body"));
    auto oversized =
        within(client.send(untracked(testNamespace, JSONValue::Object{{"type", "OVERSIZED"}})), "OVERSIZED");
    co_await std::move(oversized);
    // The deframer reports the oversized header as invalid, and receive() throws its CastError.
    // Catching it here lets the exchange finish normally so the error can be checked after run().
    try {
      co_await receiveWithin(client, "oversized header");
    } catch (const CastError& error) {
      oversizedError = error;
    }
  });
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(member(received[0], "type"), JSONValue("ECHO"));
  EXPECT_EQ(received[0].route, (CastMessageRoute{receiver, sender, testNamespace}));
  EXPECT_EQ(member(received[1], "type"), JSONValue("FIRST"));
  EXPECT_EQ(member(received[2], "type"), JSONValue("THIRD")) << "nothing lost after the bad body";
  EXPECT_EQ(oversizedError, CastError::invalidResponse("Cast frame exceeds max supported size"));
}

}  // namespace
}  // namespace beamwright
