// Custom-namespace sends and streams of the public session against the
// scripted receiver's echo application, over loopback TLS.

#include "Beamwright/Internal/Protocol/Codecs/JSONDecodingError.hpp"
#include "Session/EchoAppSupport.hpp"

#include <boost/asio/co_spawn.hpp>

namespace beamwright {
namespace {

namespace json = boost::json;
using testing::bytesOf;
using testing::echoNamespace;
using testing::jsonOf;
using testing::launchEchoApp;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using testing::SessionHarness;
using testing::StreamCollector;
using testing::textOf;
using testing::typed;
using Target = CastSession::NamespaceTarget;

// Runs the awaitable that opens a stream to completion on harness.io, then hands the stream to a
// StreamCollector on the same context. A stream opened this way sees only messages that arrive
// after this call returns, as streamsSeeOnlyLaterTypedObjectsAndEachGetsItsOwnCopy shows.
template <class T>
StreamCollector<T> collect(SessionHarness& harness, boost::asio::awaitable<UnboundedStream<T>> opening) {
  return StreamCollector<T>(harness.io, runAwaitable(harness.io, std::move(opening)));
}

// Returns the frames the scripted receiver got on its echo namespace; the tests index them in send
// order.
std::vector<ScriptedCastReceiver::Entry> echoFrames(const SessionHarness& harness) {
  return harness.receiver->receivedFrames(ScriptedCastReceiver::echoNamespace);
}

// A tracked reply request goes to the launched app's transport ID. The session swaps the caller's
// requestId of 999 for the dispatcher's next ID, so with a last ID of n, both the frame and the
// echoed reply carry n + 1.
TEST(CastSessionNamespaceMessaging, replyReturnsWithTheSessionsIdAndReachesEveryMatchingStream) {
  SessionHarness harness;
  harness.connect();
  const auto transport = launchEchoApp(harness);
  auto& session = *harness.session;
  auto messages = collect(harness, session.namespaceMessages(echoNamespace()));
  auto events = collect(harness, session.namespaceEvents());
  // This stream is subscribed on the media namespace to show that a custom reply does not reach a
  // core namespace stream.
  auto core = collect(harness, session.namespaceMessages(CastNamespace::media()));

  auto payload = typed("HELLO");
  payload["requestId"] = JSONValue(999);
  payload["text"] = JSONValue("grüße");
  // Read before the send so the expected ID can be computed as one more.
  const auto before = harness.runtime->dispatcher()->lastRequestID();
  const auto reply =
      runAwaitable(harness.io, session.sendAndAwaitReply(echoNamespace(), Target::currentApplication(), payload));

  const auto sent = echoFrames(harness).at(0);
  EXPECT_EQ(sent.destinationID, transport.rawValue());
  EXPECT_EQ(sent.json.at("requestId").as_int64(), before.rawValue() + 1) << "the caller's requestId is replaced";
  EXPECT_EQ(reply.namespace_, echoNamespace());
  EXPECT_EQ(reply.sourceID, transport.rawValue());
  EXPECT_EQ(reply.destinationID, "sender-0");
  EXPECT_EQ(jsonOf(reply.payloadUTF8),
            (json::object{{"type", "HELLO"}, {"text", "grüße"}, {"requestId", before.rawValue() + 1}}));

  // Stream delivery happens on later turns of io, so the test pumps it until both collectors hold
  // the reply.
  ASSERT_TRUE(runUntil(harness.io, [&] { return messages.size() == 1 && events.size() == 1; }));
  EXPECT_EQ(messages.items()[0], reply);
  EXPECT_EQ(events.items()[0].payloadUTF8(), reply.payloadUTF8);
  EXPECT_TRUE(core.items().empty()) << "a stream on a core namespace gets nothing";
  // Stopping a collector ends its stream and, as the last test shows, removes its subscription.
  for (auto* collector : {&messages, &core}) collector->stop();
  events.stop();
}

// send returns the request ID it assigned, and two tracked sends in a row take consecutive IDs
// whatever the target.
TEST(CastSessionNamespaceMessaging, trackedSendsTakeConsecutiveIdsAndUntrackedSendsKeepTheCallersId) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  auto withCallerID = typed("PING_APP");
  withCallerID["requestId"] = JSONValue(7);

  const auto first =
      runAwaitable(harness.io, session.send(echoNamespace(), Target::currentApplication(), withCallerID));
  const auto second = runAwaitable(harness.io, session.send(echoNamespace(), Target::platform(), typed("ANOTHER")));
  // sendUntracked keeps the caller's requestId of 7 and writes the payload exactly as encoded.
  runAwaitable(harness.io, session.sendUntracked(echoNamespace(), Target::currentApplication(), withCallerID));
  EXPECT_EQ(second.rawValue(), first.rawValue() + 1);

  // Writes reach the receiver asynchronously, so the test waits for all three frames before
  // reading them.
  ASSERT_TRUE(runUntil(harness.io, [&] { return echoFrames(harness).size() == 3; }));
  const auto frames = echoFrames(harness);
  EXPECT_EQ(frames[0].json.at("requestId").as_int64(), first.rawValue());
  // A platform target is addressed to receiver-0 rather than to the app's transport.
  EXPECT_EQ(frames[1].destinationID, "receiver-0");
  EXPECT_EQ(frames[1].json.at("requestId").as_int64(), second.rawValue());
  EXPECT_EQ(frames[2].payloadUTF8, R"({"requestId":7,"type":"PING_APP"})") << "sent exactly as encoded";
}

// With no app running, each of the five send forms fails with noActiveMediaSession before a
// request ID is taken or a frame is written. The next tracked platform send therefore gets exactly
// the last ID plus one and is the only echo frame.
TEST(CastSessionNamespaceMessaging, currentApplicationWithoutAnAppFailsBeforeTakingAnIdOrWriting) {
  SessionHarness harness;
  harness.connect();  // the receiver runs no application
  auto& session = *harness.session;
  const auto target = Target::currentApplication();
  const auto before = harness.runtime->dispatcher()->lastRequestID();

  // Each builds its awaitable once; the loop awaits it.
  using Send = std::function<boost::asio::awaitable<void>()>;
  // Awaits a send and drops its result, so sends that yield a value fit the same void-returning
  // function type as the untracked ones.
  const auto discard = [](auto sending) -> boost::asio::awaitable<void> {
    co_await std::move(sending);
    co_return;
  };
  const std::vector<std::pair<const char*, Send>> sends = {
      {"send", [&] { return discard(session.send(echoNamespace(), target, typed("A"))); }},
      {"sendAndAwaitReply", [&] { return discard(session.sendAndAwaitReply(echoNamespace(), target, typed("A"))); }},
      {"sendUntracked", [&] { return session.sendUntracked(echoNamespace(), target, typed("A")); }},
      {"sendBinary", [&] { return discard(session.sendBinary(echoNamespace(), target, bytesOf(R"({"type":"A"})"))); }},
      {"sendBinaryUntracked", [&] { return session.sendBinaryUntracked(echoNamespace(), target, bytesOf("x")); }},
  };
  for (const auto& [name, sending] : sends) {
    SCOPED_TRACE(name);
    try {
      runAwaitable(harness.io, sending());
      ADD_FAILURE() << "the send succeeded";
    } catch (const CastError& error) {
      EXPECT_EQ(error, CastError::noActiveMediaSession());
    }
  }
  // The unchanged ID counter shows that no failed send consumed an ID.
  EXPECT_EQ(harness.runtime->dispatcher()->lastRequestID(), before);
  const auto next = runAwaitable(harness.io, session.send(echoNamespace(), Target::platform(), typed("B")));
  EXPECT_EQ(next.rawValue(), before.rawValue() + 1);
  ASSERT_TRUE(runUntil(harness.io, [&] { return !echoFrames(harness).empty(); }));
  EXPECT_EQ(echoFrames(harness).size(), 1u) << "only the platform send was written";
}

// sendBinary parses the bytes as a JSON object and writes its own request ID over the caller's 5.
// An array or non-JSON payload throws JSONDecodingError and is not written, while
// sendBinaryUntracked sends any bytes unchanged.
TEST(CastSessionNamespaceMessaging, binarySendsCarryTheIdInsideAJSONObjectOrGoOutUnchanged) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  auto events = collect(harness, session.namespaceEvents(echoNamespace()));
  auto messages = collect(harness, session.namespaceMessages());
  const auto target = Target::currentApplication();

  const auto id =
      runAwaitable(harness.io, session.sendBinary(echoNamespace(), target, bytesOf(R"({"type":"BIN","requestId":5})")));
  EXPECT_THROW(runAwaitable(harness.io, session.sendBinary(echoNamespace(), target, bytesOf("[1,2]"))),
               JSONDecodingError);
  EXPECT_THROW(runAwaitable(harness.io, session.sendBinary(echoNamespace(), target, bytesOf("not json"))),
               JSONDecodingError);
  const std::vector<std::uint8_t> raw{0xff, 0x00, 0x01};
  runAwaitable(harness.io, session.sendBinaryUntracked(echoNamespace(), target, raw));

  // Two echoes are awaited: one for the tracked binary send and one for the raw bytes.
  ASSERT_TRUE(runUntil(harness.io, [&] { return events.size() == 2; }));
  const auto frames = echoFrames(harness);
  ASSERT_EQ(frames.size(), 2u) << "the refused payloads were not written";
  EXPECT_TRUE(frames[0].binary);
  EXPECT_EQ(jsonOf(textOf(frames[0].payloadBinary)), (json::object{{"type", "BIN"}, {"requestId", id.rawValue()}}));
  EXPECT_EQ(frames[1].payloadBinary, raw);
  // The app echoes binary as binary, and its reply comes from the transport the frame was sent to.
  EXPECT_EQ(events.items()[0].payloadBinary(), frames[0].payloadBinary) << "the echo, as binary";
  EXPECT_EQ(events.items()[1].payloadBinary(), raw);
  EXPECT_EQ(events.items()[1].sourceID, frames[1].destinationID);
  EXPECT_TRUE(messages.items().empty()) << "text streams never carry binary messages";
  events.stop();
  messages.stop();
}

// With echoSilent set, no reply ever arrives. A 0.2 s limit ends the wait with a reply time-out
// and drops the pending entry. A limit of 0 waits without end until the disconnect fails it with
// disconnected.
TEST(CastSessionNamespaceMessaging, silentApplicationTimesTheReplyOutAndNoLimitWaitsForTheDisconnect) {
  auto options = testing::quietReceiver();
  options.echoSilent = true;
  SessionHarness harness(options);
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  const auto target = Target::currentApplication();

  try {
    runAwaitable(harness.io, session.sendAndAwaitReply(echoNamespace(), target, typed("Q"), 0.2));
    ADD_FAILURE() << "a reply arrived";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::timeout("cast request reply"));
  }
  EXPECT_EQ(harness.runtime->dispatcher()->pendingReplyCount(), 0u);

  // Set from the completion handler when the unlimited wait fails; the spawned wait runs alongside
  // the test's own pumping of io.
  std::optional<CastError> failure;
  boost::asio::co_spawn(harness.io, session.sendAndAwaitReply(echoNamespace(), target, typed("Q"), 0.0),
                        [&](std::exception_ptr error, CastSession::NamespaceMessage) {
                          try {
                            if (error) std::rethrow_exception(error);
                          } catch (const CastError& castError) {
                            failure = castError;
                          }
                        });
  // The second frame shows the unlimited request was written before the test starts waiting on it.
  ASSERT_TRUE(runUntil(harness.io, [&] { return echoFrames(harness).size() == 2; }));
  // The configured command time-out (5 s) does not apply to a wait without limit; the disconnect ends it.
  EXPECT_FALSE(runUntil(
      harness.io, [&] { return failure.has_value(); }, std::chrono::milliseconds(300)));
  // Disconnecting is what completes the pending wait.
  runAwaitable(harness.io, session.disconnect(CastSession::DisconnectReason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, CastError::disconnected());
}

// Streams opened after a message see none of it, each open stream gets its own copy of later
// messages, and stopping one stream removes only its own subscription.
TEST(CastSessionNamespaceMessaging, streamsSeeOnlyLaterTypedObjectsAndEachGetsItsOwnCopy) {
  SessionHarness harness;
  harness.connect();
  launchEchoApp(harness);
  auto& session = *harness.session;
  const auto target = Target::currentApplication();
  // Sends an untracked SEND_RAW request carrying the given text under raw.
  const auto sendRaw = [&](const std::string& text) {
    auto payload = typed("SEND_RAW");
    payload["raw"] = JSONValue(text);
    runAwaitable(harness.io, session.sendUntracked(echoNamespace(), target, payload));
  };

  auto early = collect(harness, session.namespaceMessages(echoNamespace()));
  runAwaitable(harness.io, session.sendUntracked(echoNamespace(), target, typed("FIRST")));
  ASSERT_TRUE(runUntil(harness.io, [&] { return early.size() == 1; }));

  auto late = collect(harness, session.namespaceMessages(echoNamespace()));
  auto lateEvents = collect(harness, session.namespaceEvents());
  // Baseline count taken while early, late and lateEvents are all open.
  const auto subscriptions = harness.runtime->namespaceSubscriptionCount();
  // None of what these four requests produce reaches any stream. Once SECOND arrives, late and
  // lateEvents each hold exactly one item, and that item is SECOND.
  sendRaw("[1,2]");
  sendRaw(R"({"kind":"no type"})");
  sendRaw(R"({"type":7})");
  sendRaw("not json at all");
  runAwaitable(harness.io, session.sendUntracked(echoNamespace(), target, typed("SECOND")));
  ASSERT_TRUE(runUntil(harness.io, [&] { return early.size() == 2 && late.size() == 1 && lateEvents.size() == 1; }));

  EXPECT_EQ(jsonOf(early.items()[1].payloadUTF8).at("type").as_string(), "SECOND");
  EXPECT_EQ(jsonOf(late.items()[0].payloadUTF8).at("type").as_string(), "SECOND")
      << "no replay, and no untyped or odd text";
  EXPECT_EQ(lateEvents.items()[0].payloadUTF8(), late.items()[0].payloadUTF8);

  late.stop();
  // Subscriptions go away asynchronously, so the count is polled.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->namespaceSubscriptionCount() == subscriptions - 1; }))
      << "ending one stream removes its own subscription only";
  runAwaitable(harness.io, session.sendUntracked(echoNamespace(), target, typed("THIRD")));
  // early and lateEvents still receive THIRD after late is stopped.
  ASSERT_TRUE(runUntil(harness.io, [&] { return early.size() == 3 && lateEvents.size() == 2; }));
  early.stop();
  lateEvents.stop();
  // With every stream stopped, no namespace subscription remains.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->namespaceSubscriptionCount() == 0; }));
}

}  // namespace
}  // namespace beamwright
