// Our Cast V2 framing and envelope against an independent implementation: the
// castv2 npm package's server, run as a TLS receiver on loopback.

#include "NodeCastPeer.hpp"
#include "Beamwright/Internal/Transport/Testing/SelfSignedCertificate.hpp"
#include "TestCastChannelClient.hpp"

#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace beamwright {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using testing::NodeCastPeer;
using testing::SelfSignedCertificate;
using testing::TestCastChannelClient;

constexpr std::uint64_t stepDeadline = 10'000'000'000;  // 10 s per network step

template <class T>
asio::awaitable<T> failAfterDeadline(const char* step) {
  co_await sleepNanoseconds(stepDeadline);
  throw std::runtime_error(std::string("timed out: ") + step);
}

template <class T>
asio::awaitable<T> within(asio::awaitable<T> work, const char* step) {
  // Named awaitables: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto deadline = failAfterDeadline<T>(step);
  auto race = raceFirst(std::move(work), std::move(deadline));
  co_return co_await std::move(race);
}

inline asio::awaitable<void> within(asio::awaitable<void> work, const char* step) {
  auto deadline = failAfterDeadline<void>(step);
  auto race = raceFirst(std::move(work), std::move(deadline));
  co_await std::move(race);
}

// Steps with trivial arguments only, so a co_await on them holds no non-trivial temporary.
asio::awaitable<void> connectWithin(TestCastChannelClient& client, unsigned short port) {
  auto connecting = within(client.connect(port), "TLS connect");
  co_await std::move(connecting);
}

asio::awaitable<CastV2ChannelMessage> receiveWithin(TestCastChannelClient& client, const char* step) {
  auto receiving = within(client.receive(), step);
  co_return co_await std::move(receiving);
}

const CastEndpointID sender("sender-0");
const CastEndpointID receiver("receiver-0");
const CastNamespace testNamespace("urn:x-cast:com.driftdial.test");

CastV2ChannelMessage text(const CastNamespace& channel, std::string payload) {
  return {{sender, receiver, channel}, CastV2ChannelPayload::utf8(std::move(payload))};
}

class CastV2Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* work = std::getenv("DRIFTDIAL_TEST_WORK");
    std::string pattern = (work ? std::filesystem::path(work) : std::filesystem::temp_directory_path())
                              .append("cast-interop-XXXXXX")
                              .string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const auto certificate = SelfSignedCertificate::create(folder_);
    peer_ = std::make_unique<NodeCastPeer>(DRIFTDIAL_CAST_PEER_DIR, certificate.certificatePath, certificate.keyPath);
  }

  void TearDown() override {
    peer_.reset();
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
    asio::co_spawn(io, exchange(peer_->port(), received), [&](std::exception_ptr error) {
      failure = error;
      finished = true;
    });
    io.run();
    EXPECT_TRUE(finished);
    if (failure) {
      std::rethrow_exception(failure);
    }
    return received;
  }

  std::filesystem::path folder_;
  std::unique_ptr<NodeCastPeer> peer_;
};

TEST_F(CastV2Interop, connectStatusHeartbeatTextAndBinaryRoundTrip) {
  const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x80, '{', 0xC3};
  const std::string note = "Sveriges Radio P1 \xE2\x80\x94 \xC3\x96 \xF0\x9F\x93\xBB";
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    // Each step is a named local: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto connect = within(client.send(text(CastNamespace::connection(), R"({"type":"CONNECT"})")), "CONNECT");
    co_await std::move(connect);
    auto getStatus =
        within(client.send(text(CastNamespace::receiver(), R"({"type":"GET_STATUS","requestId":1})")), "GET_STATUS");
    co_await std::move(getStatus);
    out.push_back(co_await receiveWithin(client, "RECEIVER_STATUS"));
    auto ping = within(client.send(text(CastNamespace::heartbeat(), R"({"type":"PING"})")), "PING");
    co_await std::move(ping);
    out.push_back(co_await receiveWithin(client, "PONG"));
    auto binary =
        within(client.send({{sender, receiver, testNamespace}, CastV2ChannelPayload::binary(bytes)}), "binary");
    co_await std::move(binary);
    out.push_back(co_await receiveWithin(client, "binary reply"));
    json::object noteMessage{{"type", "NOTE"}, {"text", note}};
    auto utf8 = within(client.send(text(testNamespace, json::serialize(noteMessage))), "UTF-8 text");
    co_await std::move(utf8);
    out.push_back(co_await receiveWithin(client, "text reply"));
  });
  ASSERT_EQ(received.size(), 4U);

  const auto& status = received[0];
  EXPECT_EQ(status.route, (CastMessageRoute{receiver, sender, CastNamespace::receiver()}));
  ASSERT_TRUE(status.payload.isUTF8());
  const auto statusJSON = json::parse(status.payload.text()).as_object();
  EXPECT_EQ(statusJSON.at("type"), "RECEIVER_STATUS");
  EXPECT_EQ(statusJSON.at("requestId"), 1);
  EXPECT_EQ(statusJSON.at("senderConnected"), true) << "the peer read our CONNECT first";
  EXPECT_EQ(statusJSON.at("status").at("volume").at("level"), 0.5);

  EXPECT_EQ(received[1].route.namespace_, CastNamespace::heartbeat());
  EXPECT_EQ(json::parse(received[1].payload.text()), json::parse(R"({"type":"PONG"})"));

  ASSERT_FALSE(received[2].payload.isUTF8()) << "a binary payload comes back as BINARY";
  EXPECT_EQ(received[2].payload.bytes(), std::vector<std::uint8_t>(bytes.rbegin(), bytes.rend()));

  ASSERT_TRUE(received[3].payload.isUTF8());
  const auto echo = json::parse(received[3].payload.text());
  EXPECT_EQ(echo.at("type"), "ECHO");
  EXPECT_EQ(echo.at("received").at("text").as_string(), note) << "UTF-8 text survives both directions";
}

TEST_F(CastV2Interop, manyFramesBackToBackAreAllAnsweredInOrder) {
  constexpr int count = 200;
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    for (int i = 0; i < count; ++i) {
      auto send = within(client.send(text(testNamespace, R"({"type":"N","n":)" + std::to_string(i) + "}")), "send");
      co_await std::move(send);
    }
    for (int i = 0; i < count; ++i) {
      out.push_back(co_await receiveWithin(client, "echo"));
    }
  });
  ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(json::parse(received[static_cast<std::size_t>(i)].payload.text()).at("received").at("n"), i);
  }
}

TEST_F(CastV2Interop, peerFaultsAreReadAsTheyShouldBe) {
  std::optional<CastError> oversizedError;
  const auto received = run([&](unsigned short port, std::vector<CastV2ChannelMessage>& out) -> asio::awaitable<void> {
    TestCastChannelClient client(co_await asio::this_coro::executor);
    co_await connectWithin(client, port);
    auto split = within(client.send(text(testNamespace, R"({"type":"SPLIT"})")), "SPLIT");
    co_await std::move(split);
    out.push_back(co_await receiveWithin(client, "byte-by-byte reply"));
    auto badBody = within(client.send(text(testNamespace, R"({"type":"BAD_BODY"})")), "BAD_BODY");
    co_await std::move(badBody);
    out.push_back(co_await receiveWithin(client, "frame before the bad body"));
    out.push_back(co_await receiveWithin(client, "frame after the bad body"));
    auto oversized = within(client.send(text(testNamespace, R"({"type":"OVERSIZED"})")), "OVERSIZED");
    co_await std::move(oversized);
    try {
      co_await receiveWithin(client, "oversized header");
    } catch (const CastError& error) {
      oversizedError = error;
    }
  });
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(json::parse(received[0].payload.text()).at("type"), "ECHO");
  EXPECT_EQ(received[0].route, (CastMessageRoute{receiver, sender, testNamespace}));
  EXPECT_EQ(json::parse(received[1].payload.text()).at("type"), "FIRST");
  EXPECT_EQ(json::parse(received[2].payload.text()).at("type"), "THIRD") << "nothing lost after the bad body";
  EXPECT_EQ(oversizedError, CastError::invalidResponse("Cast frame exceeds max supported size"));
}

}  // namespace
}  // namespace beamwright
