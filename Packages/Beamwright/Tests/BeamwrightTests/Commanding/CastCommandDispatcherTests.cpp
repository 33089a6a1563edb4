/*
 * Tests the dispatcher that turns cast commands into routed payloads, stamps tracked ones with a
 * request id from a shared sequence, writes them through a recording transport, and matches
 * inbound replies back to their waiters by `requestId`. Each test gets one `io_context`, one
 * recording transport, and one sequence starting at 0. The dispatcher defaults to a 10-second
 * reply wait. Nothing runs until the test drives the context with `poll`, `runUntil` or
 * `runAwaitable`. Waiters started in the background write their outcome into an `AwaitedReply`.
 * Tests that leave a waiter pending end it with `failAllPendingReplies` so its coroutine
 * completes.
 */
#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Commanding/Testing/RecordingCastCommandTransport.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace beamwright {
namespace {

namespace cast_command_dispatcher_tests {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::RecordingCastCommandTransport;
using testing::runAwaitable;
using testing::runUntil;

// The outcome of an awaited send started in the background.
struct AwaitedReply {
  // Set by the completion handler on success and on failure alike; tests wait on this rather than
  // on `message` or `error`.
  bool finished = false;
  // Filled only when the wait ended without an exception.
  std::optional<CastInboundMessage> message;
  // Null on success; `errorOf` rethrows it to inspect the `CastError`.
  std::exception_ptr error;
};

class CastCommandDispatcherTest : public ::testing::Test {
 protected:
  // Spawns `sendAndAwaitReply` and polls once, so the command is written and its waiter registered
  // before the test feeds a reply through `consumeInboundMessage`. With no `timeout`, the
  // dispatcher's default applies.
  std::shared_ptr<AwaitedReply> startAwaited(std::optional<double> timeout = std::nullopt,
                                             CastMessageTarget target = CastMessageTarget::platform()) {
    auto reply = std::make_shared<AwaitedReply>();
    asio::co_spawn(io,
                   dispatcher->sendAndAwaitReply(CastNamespace::receiver(), target,
                                                 CastWire::Receiver::GetStatusRequest{}, timeout),
                   [reply](std::exception_ptr error, CastInboundMessage message) {
                     reply->finished = true;
                     reply->error = error;
                     if (!error) reply->message = std::move(message);
                   });
    // `poll` runs only handlers that are already ready, so this returns after the write without
    // waiting for a reply or a time-out.
    io.poll();
    return reply;
  }

  static CastInboundMessage inbound(const std::string& payload,
                                    const CastNamespace& channel = CastNamespace::receiver()) {
    // Source `receiver-0` and destination `sender-0` mirror the route the dispatcher writes, so a
    // reply looks addressed to this sender.
    return CastInboundMessage{{CastEndpointID("receiver-0"), CastEndpointID("sender-0"), channel}, payload};
  }

  // `at` throws if fewer than `index + 1` commands were written, so a missing write fails the test
  // instead of reading past the vector.
  json::value sentJSON(std::size_t index) const { return json::parse(transport->sent.at(index).payload.text()); }

  CastRequestID sendTracked(CastMessageTarget target = CastMessageTarget::platform()) {
    // Drives the context until the send completes, returning the id it was given or rethrowing its
    // failure.
    return runAwaitable(io,
                        dispatcher->send(CastNamespace::receiver(), target, CastWire::Receiver::GetStatusRequest{}));
  }

  // Only meant for replies whose `error` is set with a `CastError`; an exception of any other type
  // leaves this function and fails the calling test.
  static CastError errorOf(const AwaitedReply& reply) {
    try {
      std::rethrow_exception(reply.error);
    } catch (const CastError& error) {
      return error;
    }
  }

  // Counted from 1, so that tests name the ids; the process's own sequence has tests of its own.
  std::shared_ptr<CastCommandDispatcher> makeDispatcher(double defaultReplyTimeout) {
    // Passes the fixture's `ids`, so every dispatcher built here draws from the same counter.
    return std::make_shared<CastCommandDispatcher>(io.get_executor(), transport, CastEndpointID("sender-0"),
                                                   defaultReplyTimeout, ids);
  }

  asio::io_context io;
  std::shared_ptr<RecordingCastCommandTransport> transport = std::make_shared<RecordingCastCommandTransport>();
  // Shared by pointer: the second dispatcher in the broadcast test takes ids from this same
  // object, which is what keeps the two sessions' ids apart.
  std::shared_ptr<CastRequestIDSequence> ids = std::make_shared<CastRequestIDSequence>(CastRequestID(0));
  // The 10 is seconds: the time-out test passes 0.05 for 50 ms.
  std::shared_ptr<CastCommandDispatcher> dispatcher = makeDispatcher(10);
};

TEST_F(CastCommandDispatcherTest, trackedCommandsCountFromOneAndUntrackedOnesCarryNoID) {
  EXPECT_EQ(sendTracked(), CastRequestID(1));
  // Untracked sends take no id from the sequence, so the next tracked send gets 2, not 3.
  runAwaitable(io, dispatcher->sendUntracked(CastNamespace::connection(), CastMessageTarget::platform(),
                                             CastWire::Connection::ConnectRequest{}));
  EXPECT_EQ(sendTracked(), CastRequestID(2));

  ASSERT_EQ(transport->sent.size(), 3U);
  const auto& first = transport->sent[0];
  // The source is the endpoint given at construction, and the platform target resolves to
  // `receiver-0`.
  EXPECT_EQ(first.route,
            (CastMessageRoute{CastEndpointID("sender-0"), CastEndpointID("receiver-0"), CastNamespace::receiver()}));
  EXPECT_EQ(sentJSON(0), json::parse(R"({"type":"GET_STATUS","requestId":1})"));
  // A recorded id of 0 marks a command written without tracking.
  EXPECT_EQ(transport->sent[1].requestID, CastRequestID(0));
  // The untracked payload has no `requestId` key at all, not even 0.
  EXPECT_EQ(sentJSON(1), json::parse(R"({"type":"CONNECT","origin":{}})"));
  EXPECT_EQ(sentJSON(2).at("requestId"), 2);
}

// Commands leave in the order they were issued on the strand, whether they wait for a reply
// (written by a task of their own) or not: a STOP issued after a LAUNCH must not overtake it.
TEST_F(CastCommandDispatcherTest, commandsLeaveInTheOrderTheyWereIssued) {
  // Results are dropped; order is read from what reached the transport.
  const auto ignore = [](auto&&...) {};
  CastWire::Receiver::LaunchRequest launch;
  launch.appId = CastAppID::defaultMediaReceiver();
  asio::co_spawn(io, dispatcher->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(), launch),
                 ignore);
  asio::co_spawn(
      io, dispatcher->send(CastNamespace::receiver(), CastMessageTarget::platform(), CastWire::Receiver::StopRequest{}),
      ignore);
  asio::co_spawn(io,
                 dispatcher->sendUntracked(CastNamespace::connection(), CastMessageTarget::platform(),
                                           CastWire::Connection::ConnectRequest{}),
                 ignore);
  asio::co_spawn(io,
                 dispatcher->sendBinaryUntracked(CastNamespace("urn:x-cast:com.example.radio"),
                                                 CastMessageTarget::platform(), {1, 2, 3}),
                 ignore);
  // The awaited LAUNCH is written from a task of its own, so the test waits until all four writes
  // are recorded rather than relying on one poll.
  ASSERT_TRUE(runUntil(io, [&] { return transport->sent.size() == 4; }));
  std::vector<std::string> order;
  for (const auto& command : transport->sent) {
    // The binary command is not UTF-8, so it is labelled by kind; each text command is named by
    // its `type` field.
    order.push_back(command.payload.isUTF8() ? std::string(json::parse(command.payload.text()).at("type").as_string())
                                             : "binary");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"LAUNCH", "STOP", "CONNECT", "binary"}));
  // The LAUNCH waiter is still registered; failing it lets that coroutine finish instead of
  // staying suspended.
  dispatcher->failAllPendingReplies(CastError::disconnected());
  io.poll();
}

TEST_F(CastCommandDispatcherTest, targetsResolveToTheirEndpoints) {
  // With no current application set, resolving this target throws before anything is written.
  EXPECT_THROW(sendTracked(CastMessageTarget::currentApplication()), CastError);
  EXPECT_TRUE(transport->sent.empty());
  // The failed resolution happened before an id was taken, so the first successful send still gets
  // 1.
  EXPECT_EQ(sendTracked(), CastRequestID(1)) << "the failed command used no id";

  // An explicit transport target becomes the destination endpoint as given (`web-7`).
  sendTracked(CastMessageTarget::transport(CastTransportID("web-7")));
  // After this, `currentApplication()` resolves to `web-9` until it is cleared again.
  dispatcher->setCurrentApplicationTransportID(CastTransportID("web-9"));
  sendTracked(CastMessageTarget::currentApplication());
  ASSERT_EQ(transport->sent.size(), 3U);
  EXPECT_EQ(transport->sent[0].route.destinationID, CastEndpointID("receiver-0"));
  EXPECT_EQ(transport->sent[1].route.destinationID, CastEndpointID("web-7"));
  EXPECT_EQ(transport->sent[2].route.destinationID, CastEndpointID("web-9"));

  try {
    // Clearing the transport id brings back the failure, whose message is `noActiveMediaSession`.
    dispatcher->setCurrentApplicationTransportID(std::nullopt);
    sendTracked(CastMessageTarget::currentApplication());
    FAIL() << "sent without an application";
  } catch (const CastError& error) {
    EXPECT_STREQ(error.what(), "noActiveMediaSession");
  }
}

TEST_F(CastCommandDispatcherTest, payloadRequestIDIsReplacedAndLargeIntegersStayExact) {
  // 9007199254740993 is 2^53 + 1, which a `double` cannot hold. It only survives if the integer is
  // carried through as an integer. The caller's `requestId` of 77 is expected to come out as the
  // dispatcher's own 1.
  const auto payload =
      json::parse(R"({"type":"CUSTOM","requestId":77,"big":9007199254740993,"small":-9223372036854775807})")
          .as_object();
  runAwaitable(io, dispatcher->send(CastNamespace("urn:x-cast:com.example"), CastMessageTarget::platform(), payload));
  // Checks the raw text as well, since a parse back could hide a rounding that happened on the way
  // out.
  EXPECT_EQ(transport->sent.at(0).payload.text().find("9007199254740993") != std::string::npos, true)
      << transport->sent.at(0).payload.text();
  EXPECT_EQ(sentJSON(0),
            json::parse(R"({"type":"CUSTOM","requestId":1,"big":9007199254740993,"small":-9223372036854775807})"));
}

TEST_F(CastCommandDispatcherTest, encodingFailureKeepsTheTakenID) {
  // Encoding fails only after the id was taken: id 1 is spent, nothing is written, and the next
  // tracked send gets 2.
  const auto payload = json::parse(R"({"type":"BAD","text":"ok"})").as_object();
  auto bad = payload;
  bad["text"] = json::string("\xff\xfe");  // not UTF-8
  EXPECT_THROW(runAwaitable(io, dispatcher->send(CastNamespace::receiver(), CastMessageTarget::platform(), bad)),
               CastError);
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_EQ(sendTracked(), CastRequestID(2));
}

TEST_F(CastCommandDispatcherTest, binaryCommandsGetTheIDInsideTheirBytesOrGoUnchanged) {
  // The tracked binary send parses its bytes as JSON and replaces the string `"x"` with the
  // numeric id 1.
  const std::string json = R"({"type":"BLOB","requestId":"x"})";
  const std::vector<std::uint8_t> bytes(json.begin(), json.end());
  EXPECT_EQ(runAwaitable(io, dispatcher->sendBinary(CastNamespace("urn:x-cast:com.example"),
                                                    CastMessageTarget::platform(), bytes)),
            CastRequestID(1));
  runAwaitable(io, dispatcher->sendBinaryUntracked(CastNamespace("urn:x-cast:com.example"),
                                                   CastMessageTarget::platform(), bytes));
  ASSERT_EQ(transport->sent.size(), 2U);
  const auto& tracked = transport->sent[0].payload.bytes();
  EXPECT_EQ(json::parse(std::string(tracked.begin(), tracked.end())), json::parse(R"({"type":"BLOB","requestId":1})"));
  // The untracked copy goes out byte for byte, with the placeholder `"x"` left in place and a
  // recorded id of 0.
  EXPECT_EQ(transport->sent[1].payload.bytes(), bytes);
  EXPECT_EQ(transport->sent[1].requestID, CastRequestID(0));
}

TEST_F(CastCommandDispatcherTest, replyMatchesByIntegerOrDecimalText) {
  // Each round starts a new waiter, taking ids 1 to 4 in turn. The matching forms are an integer
  // (1), a digit string (`"2"`), a string with a leading plus (`"+3"`) and a number with a zero
  // fraction (4.0).
  for (const std::string id : {"1", "\"2\"", "\"+3\"", "4.0"}) {
    SCOPED_TRACE(id);
    auto reply = startAwaited();
    const std::string payload = R"({"type":"RECEIVER_STATUS","requestId":)" + id + "}";
    EXPECT_TRUE(dispatcher->consumeInboundMessage(inbound(payload)));
    ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
    ASSERT_FALSE(reply->error);
    // The matched reply is handed over with its payload text unchanged.
    EXPECT_EQ(reply->message->payloadUTF8, payload);
  }
  // Every completed waiter has been removed from the pending table.
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
}

TEST_F(CastCommandDispatcherTest, repliesWithoutAUsableIDCompleteNothing) {
  auto reply = startAwaited();
  // The waiter holds id 1. The list covers non-integral numbers, non-number JSON, a value one past
  // INT64_MAX, and malformed digit strings (decimal `"1.0"`, hex, bare sign, empty, leading space,
  // double sign). It also has well-formed ids 2 and -1 that nobody waits for. Note that a string
  // `"1.0"` is refused although the number 4.0 matched above.
  for (const std::string id : {"1.5", "true", "{}", "[1]", "null", "9223372036854775808", "\"1.0\"", "\"0x1\"", "\"+\"",
                               "\"\"", "\" 1\"", "\"+-1\"", "2", "-1"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(dispatcher->consumeInboundMessage(inbound(R"({"type":"RECEIVER_STATUS","requestId":)" + id + "}")));
  }
  // A reply without any `requestId` is not claimed either.
  EXPECT_FALSE(dispatcher->consumeInboundMessage(inbound(R"({"type":"RECEIVER_STATUS"})")));
  io.poll();
  EXPECT_FALSE(reply->finished);
  EXPECT_EQ(dispatcher->pendingReplyCount(), 1U);
  // Ends the remaining waiter so its coroutine completes.
  dispatcher->failAllPendingReplies(CastError::disconnected());
  ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
}

// A device sends the status a request caused to every sender, addressed to all ("*"), with that
// request's id. It answers the session whose request it names, and no other: two sessions of the
// process (two connections to one device) take their ids from one sequence, so never share one.
TEST_F(CastCommandDispatcherTest, aStatusSentToEverySenderAnswersOnlyTheSessionWhoseRequestItNames) {
  auto otherTransport = std::make_shared<RecordingCastCommandTransport>();
  // Same sender endpoint and same sequence as the fixture's dispatcher; only the transport
  // differs.
  auto other =
      std::make_shared<CastCommandDispatcher>(io.get_executor(), otherTransport, CastEndpointID("sender-0"), 10, ids);
  auto reply = startAwaited();
  auto otherReply = std::make_shared<AwaitedReply>();
  asio::co_spawn(io,
                 other->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                          CastWire::Receiver::GetStatusRequest{}, std::nullopt),
                 [otherReply](std::exception_ptr error, CastInboundMessage) {
                   otherReply->finished = true;
                   otherReply->error = error;
                 });
  io.poll();
  // Both commands were written during the polls, and the shared sequence gave them different ids.
  const auto ours = sentJSON(0).as_object().at("requestId").as_int64();
  const auto theirs = json::parse(otherTransport->sent.at(0).payload.text()).as_object().at("requestId").as_int64();
  EXPECT_NE(ours, theirs);

  // Destination `*` is the broadcast address; matching goes by id alone, so the route does not
  // decide which session answers.
  const auto toAll = [](std::int64_t id) {
    return CastInboundMessage{{CastEndpointID("receiver-0"), CastEndpointID("*"), CastNamespace::receiver()},
                              R"({"type":"RECEIVER_STATUS","requestId":)" + std::to_string(id) + "}"};
  };
  // The other session's answer, as the device sends it to every sender.
  EXPECT_FALSE(dispatcher->consumeInboundMessage(toAll(theirs)));
  // The other dispatcher claims the status carrying its own id, and returns true.
  EXPECT_TRUE(other->consumeInboundMessage(toAll(theirs)));
  io.poll();
  // Our waiter is untouched by the other session's reply.
  EXPECT_FALSE(reply->finished);
  ASSERT_TRUE(runUntil(io, [&] { return otherReply->finished; }));
  // Ours, sent to every sender too.
  EXPECT_TRUE(dispatcher->consumeInboundMessage(toAll(ours)));
  ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
  EXPECT_FALSE(reply->error);
}

// A request with a filter: a reply with its id that the filter turns down leaves it waiting (a
// status another sender's request caused can carry our number); an error reply with its id, which a
// device sends to the requester alone, always ends it.
TEST_F(CastCommandDispatcherTest, aReplyWithOurIDThatTheRequestsFilterTurnsDownLeavesItWaiting) {
  // `answers` is whether the message is claimed and the waiter ends; `failed` is whether it ends
  // with an error.
  struct Case {
    const char* what;
    const char* payload;
    bool answers;
    bool failed;
  };
  const std::vector<Case> cases{
      {"turned down", R"({"type":"RECEIVER_STATUS","status":{"applications":[]}})", false, false},
      {"passing", R"({"type":"RECEIVER_STATUS","mine":true})", true, false},
      {"an error", R"({"type":"LAUNCH_ERROR","reason":"NOT_FOUND"})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = std::make_shared<AwaitedReply>();
    asio::co_spawn(io,
                   dispatcher->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                 CastWire::Receiver::GetStatusRequest{}, std::nullopt,
                                                 [](const json::object& payload) { return payload.contains("mine"); }),
                   [reply](std::exception_ptr error, CastInboundMessage message) {
                     reply->finished = true;
                     reply->error = error;
                     if (!error) reply->message = std::move(message);
                   });
    // A previous iteration's `runUntil` can leave the context out of work and stopped, and `poll`
    // on a stopped context runs nothing; `restart` makes it usable again.
    io.restart();
    io.poll();
    auto payload = json::parse(c.payload).as_object();
    // `lastRequestID` is the id this loop's command was just sent with, so the reply targets the
    // live waiter.
    payload["requestId"] = dispatcher->lastRequestID().rawValue();
    // The turned-down status returns false and stays pending (count 1). The `LAUNCH_ERROR` has no
    // `mine` key yet is claimed, ending the waiter with an error.
    EXPECT_EQ(dispatcher->consumeInboundMessage(inbound(json::serialize(payload))), c.answers);
    io.poll();
    EXPECT_EQ(reply->finished, c.answers);
    EXPECT_EQ(static_cast<bool>(reply->error), c.failed);
    EXPECT_EQ(dispatcher->pendingReplyCount(), c.answers ? 0U : 1U);
    // Clears the waiter the filter left pending; for the cases already finished, the `runUntil`
    // below returns at once.
    dispatcher->failAllPendingReplies(CastError::disconnected());
    ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
  }
}

TEST(CastCommandDispatcherIDs, requestIDsKeepAllSixtyFourBits) {
  const auto id = [](const char* text) {
    // `extractRequestID` is static and reads a parsed object, so ids can be checked with no
    // dispatcher or transport.
    return CastCommandDispatcher::extractRequestID(json::parse(text).as_object());
  };
  // 2^53 + 1 stays exact both as a JSON integer and as a digit string.
  EXPECT_EQ(id(R"({"requestId":9007199254740993})"), CastRequestID(9007199254740993));
  EXPECT_EQ(id(R"({"requestId":"9007199254740993"})"), CastRequestID(9007199254740993));
  // The two limits of `int64_t` are accepted, and the negative one only appears here in string
  // form.
  EXPECT_EQ(id(R"({"requestId":9223372036854775807})"), CastRequestID(INT64_MAX));
  EXPECT_EQ(id(R"({"requestId":"-9223372036854775808"})"), CastRequestID(INT64_MIN));
  // One past INT64_MAX as a string gives no id rather than wrapping.
  EXPECT_EQ(id(R"({"requestId":"9223372036854775808"})"), std::nullopt);
  // Written in exponent form, the value 2^63 gives no id.
  EXPECT_EQ(id(R"({"requestId":9.223372036854775808e18})"), std::nullopt);
}

TEST_F(CastCommandDispatcherTest, errorRepliesBecomeCastErrors) {
  struct Case {
    const char* payload;
    CastError expected;
  };
  const std::vector<Case> cases = {
      {R"({"type":"LOAD_FAILED","reason":"no media","detailedErrorCode":104})", CastError::loadFailed(104, "no media")},
      {R"({"type":"INVALID_REQUEST","reason":"INVALID_COMMAND"})",
       CastError::requestFailed(std::nullopt, "INVALID_COMMAND")},
      {R"({"type":"NOT_ALLOWED","message":"busy","code":7})", CastError::requestFailed(7, "busy")},
      {R"({"type":"NOT_SUPPORTED"})", CastError::requestFailed(std::nullopt, "NOT_SUPPORTED")},
      {R"({"type":"ERROR","reason":5,"message":"m"})", CastError::requestFailed(std::nullopt, "m")},
      {R"({"type":"LAUNCH_FAILED","detailedErrorCode":"12","code":3})", CastError::requestFailed(12, "LAUNCH_FAILED")},
      {R"({"type":"LAUNCH_ERROR","reason":"NOT_FOUND"})", CastError::requestFailed(std::nullopt, "NOT_FOUND")},
      {R"({"type":"INVALID_PLAYER_STATE","code":"-2"})", CastError::requestFailed(-2, "INVALID_PLAYER_STATE")},
      {R"({"type":"INVALID_REQUEST","detailedErrorCode":1.5,"code":9})",
       CastError::requestFailed(9, "INVALID_REQUEST")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto reply = startAwaited();
    auto payload = json::parse(c.payload).as_object();
    // Each case's reply is stamped with the id its own fresh waiter was sent with.
    payload["requestId"] = dispatcher->lastRequestID().rawValue();
    EXPECT_TRUE(dispatcher->consumeInboundMessage(inbound(json::serialize(payload))));
    ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
    ASSERT_TRUE(reply->error);
    EXPECT_EQ(errorOf(*reply), c.expected);
  }
  // Anything else is a reply, delivered as it came, lower case and type-less ones included.
  for (const char* payload : {R"({"type":"RECEIVER_STATUS"})", R"({"type":"load_failed"})", R"({"kind":"ERROR"})"}) {
    SCOPED_TRACE(payload);
    auto reply = startAwaited();
    auto object = json::parse(payload).as_object();
    object["requestId"] = dispatcher->lastRequestID().rawValue();
    EXPECT_TRUE(dispatcher->consumeInboundMessage(inbound(json::serialize(object))));
    ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
    EXPECT_FALSE(reply->error);
  }
}

TEST_F(CastCommandDispatcherTest, awaitedCommandTimesOutNamingTheOperation) {
  // 0.05 seconds; `runUntil` runs real time until the timer fires.
  auto reply = startAwaited(0.05);
  ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
  const auto error = errorOf(*reply);
  // The time-out error names its operation as `cast request reply`.
  EXPECT_EQ(error, CastError::timeout("cast request reply"));
  EXPECT_STREQ(error.what(), R"(timeout(operation: "cast request reply"))");
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
  // The time-out removed the entry, so a late reply with the old id 1 is not claimed.
  EXPECT_FALSE(dispatcher->consumeInboundMessage(inbound(R"({"type":"RECEIVER_STATUS","requestId":1})")))
      << "a reply after its time-out changes nothing";
}

TEST_F(CastCommandDispatcherTest, zeroOrNegativeTimeoutsWaitWithoutLimit) {
  // A default of 10 ms would end any wait that fell back to it long before the window below closes.
  dispatcher = makeDispatcher(0.01);
  // Zero, negative and NaN per-call time-outs all wait with no limit, even though this
  // dispatcher's default is 0.01 seconds.
  std::vector<std::shared_ptr<AwaitedReply>> replies = {startAwaited(0.0), startAwaited(-1.0),
                                                        startAwaited(std::numeric_limits<double>::quiet_NaN())};
  // A default of 0 also means no limit, shown by a waiter that passes no time-out of its own.
  auto withoutDefault = makeDispatcher(0);
  // After the swap, `startAwaited` uses the dispatcher with no default, and the 0.01-second one
  // stays reachable as `withoutDefault` for cleanup.
  std::swap(dispatcher, withoutDefault);
  replies.push_back(startAwaited());
  io.restart();
  // 100 ms is ten times the 10 ms default, so any wait that fell back to it would have ended by
  // now.
  io.run_for(100ms);
  for (const auto& reply : replies) EXPECT_FALSE(reply->finished);
  dispatcher->failAllPendingReplies(CastError::disconnected());
  // Waiters sit in both dispatchers, so both must be failed before every reply finishes.
  withoutDefault->failAllPendingReplies(CastError::disconnected());
  ASSERT_TRUE(runUntil(io, [&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& reply) { return reply->finished; });
  }));
  for (const auto& reply : replies) EXPECT_EQ(errorOf(*reply), CastError::disconnected());
}

TEST_F(CastCommandDispatcherTest, failAllEndsEveryWaiterOnceWithTheGivenError) {
  dispatcher->failAllPendingReplies(CastError::disconnected());  // empty: nothing happens
  std::vector<std::shared_ptr<AwaitedReply>> replies = {startAwaited(), startAwaited(), startAwaited()};
  ASSERT_EQ(dispatcher->pendingReplyCount(), 3U);
  // The count drops to zero before the context runs; the waiters learn of the error only when the
  // context runs their completions.
  dispatcher->failAllPendingReplies(CastError::connectionFailed("gone"));
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
  ASSERT_TRUE(runUntil(io, [&] { return replies[0]->finished && replies[1]->finished && replies[2]->finished; }));
  for (const auto& reply : replies) EXPECT_EQ(errorOf(*reply), CastError::connectionFailed("gone"));
  // Id 2 belonged to one of the failed waiters and is no longer claimed.
  EXPECT_FALSE(dispatcher->consumeInboundMessage(inbound(R"({"type":"RECEIVER_STATUS","requestId":2})")));
}

TEST_F(CastCommandDispatcherTest, writeFailureReachesTheWaiter) {
  // Each write takes the next queued failure. A `std::runtime_error` reaches the waiter wrapped as
  // `connectionFailed` with its message, while a `CastError` arrives unchanged.
  transport->failures.push_back(std::make_exception_ptr(std::runtime_error("socket on fire")));
  transport->failures.push_back(std::make_exception_ptr(CastError::disconnected()));
  auto first = startAwaited();
  auto second = startAwaited();
  ASSERT_TRUE(runUntil(io, [&] { return first->finished && second->finished; }));
  EXPECT_EQ(errorOf(*first), CastError::connectionFailed("socket on fire"));
  EXPECT_EQ(errorOf(*second), CastError::disconnected());
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
}

TEST_F(CastCommandDispatcherTest, trackedSendFailureIsThrownUnchangedAndUsesItsID) {
  transport->failures.push_back(std::make_exception_ptr(std::runtime_error("socket on fire")));
  // A plain tracked send throws the transport's exception as it was thrown, unwrapped. Its id 1
  // stays used, so the next send gets 2.
  EXPECT_THROW(sendTracked(), std::runtime_error);
  EXPECT_EQ(sendTracked(), CastRequestID(2));
}

TEST_F(CastCommandDispatcherTest, cancelledWaiterLeavesNoEntry) {
  auto reply = std::make_shared<AwaitedReply>();
  auto waiter = TaskHandle::spawn(io.get_executor(),
                                  [](std::shared_ptr<CastCommandDispatcher> dispatcher,
                                     std::shared_ptr<AwaitedReply> reply) -> asio::awaitable<void> {
                                    try {
                                      auto waiting = dispatcher->sendAndAwaitReply(
                                          CastNamespace::receiver(), CastMessageTarget::platform(),
                                          CastWire::Receiver::GetStatusRequest{});
                                      reply->message = co_await std::move(waiting);
                                    } catch (...) {
                                      reply->error = std::current_exception();
                                    }
                                    reply->finished = true;
                                  }(dispatcher, reply));
  // Waits until the waiter is registered and the command written, so the cancel lands on the wait
  // for a reply.
  ASSERT_TRUE(runUntil(io, [&] { return dispatcher->pendingReplyCount() == 1 && transport->sent.size() == 1; }));
  // Cancelling the task makes the suspended `co_await` throw; the catch block records that
  // exception.
  waiter.cancel();
  ASSERT_TRUE(runUntil(io, [&] { return reply->finished; }));
  EXPECT_TRUE(isCancellation(reply->error));
  // Cancellation also removes the pending entry, not only the waiting coroutine.
  EXPECT_EQ(dispatcher->pendingReplyCount(), 0U);
}

TEST_F(CastCommandDispatcherTest, payloadThatIsNotAnObjectIsRejected) {
  // A payload that is not a JSON object, or not JSON at all, throws `JSONDecodingError` instead of
  // returning false.
  EXPECT_THROW(dispatcher->consumeInboundMessage(inbound("[1,2]")), JSONDecodingError);
  EXPECT_THROW(dispatcher->consumeInboundMessage(inbound("not json")), JSONDecodingError);
  // A well-formed reply whose id nobody waits for is simply not claimed.
  EXPECT_FALSE(dispatcher->consumeInboundMessage(inbound(R"({"type":"MEDIA_STATUS","requestId":42})")))
      << "an id nobody waits for";
}

}  // namespace cast_command_dispatcher_tests
}  // namespace
}  // namespace beamwright
