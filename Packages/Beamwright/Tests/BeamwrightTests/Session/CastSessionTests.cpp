// The public session against the scripted receiver: the whole sequence a
// radio cast makes, checked frame by frame, and the lifecycle operations.

#include "Beamwright/Internal/Transport/Testing/Blackhole.hpp"
#include "Session/SessionTestHarness.hpp"

#include <boost/json/parse.hpp>
#include <boost/url/url.hpp>

namespace beamwright {
namespace {

namespace json = boost::json;
using testing::quietReceiver;
using testing::runAwaitable;
using testing::runUntil;
using testing::SessionHarness;
using EventCase = CastSession::ConnectionEvent::Case;
using Reason = CastSession::DisconnectReason;

// A live audio item. Its URL only has to reach the LOAD frame unchanged: the checks on the LOAD's
// `media` object compare `contentId`, `streamType` and `contentType` against exactly these values.
CastMediaItem unreachableRadio() {
  CastMediaItem item;
  item.contentURL = boost::urls::url("http://127.0.0.1:9/live.mp3");
  item.contentType = "audio/mpeg";
  item.streamType = CastStreamType::live;
  item.metadata = CastMediaMetadata::generic(std::string("P1"), std::nullopt, {});
  return item;
}

// One row of the expected outbound log. An empty `payload` means only the destination and the
// channel are compared for that frame.
struct ExpectedFrame {
  std::string destination;
  std::string channel;
  std::string payload;  // JSON, "requestId" included where the frame carries one
};

// Request ids come from one counter in send order: 1 is the bootstrap GET_STATUS, 2 LAUNCH, 3 the
// media GET_STATUS sent on joining `web-1`, 4 the probe of `waitForApp`, 5 LOAD, 6 SET_VOLUME and
// 7 STOP. Each call's returned id is checked against this order.
TEST(CastSession, wholeRadioSequenceSendsExactlyTheseFrames) {
  SessionHarness harness;
  auto& session = *harness.session;
  EXPECT_EQ(runAwaitable(harness.io, session.connectionState()), CastSession::ConnectionState::disconnected());
  EXPECT_TRUE(harness.receiver->receivedFrames().empty()) << "creating a session opens nothing";

  harness.connect();
  // Waits for the bootstrap's RECEIVER_STATUS to be stored before launching, so LAUNCH takes id 2
  // after the bootstrap's id 1.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->stateStore()->receiverStatus().has_value(); }));

  EXPECT_EQ(runAwaitable(harness.io, session.launchDefaultMediaReceiver()), CastRequestID(2));
  // The RECEIVER_STATUS naming the application makes the session join it.
  ASSERT_TRUE(harness.runUntilFrame([](const auto& entry) {
    return entry.namespace_ == CastNamespace::media().rawValue() &&
           entry.payloadUTF8.find("GET_STATUS") != std::string::npos;
  }));
  const auto app = runAwaitable(harness.io, session.waitForApp(CastAppID::defaultMediaReceiver(), 0, 0.01));
  ASSERT_TRUE(app);
  // The transport id comes from the scripted receiver's status for the launched application, and
  // the later media frames are addressed to it.
  ASSERT_EQ(app->transportID, CastTransportID("web-1"));

  // waitForApp probed once (GET_STATUS, id 4).
  EXPECT_EQ(runAwaitable(harness.io, session.media()->load(unreachableRadio(), CastMediaController::LoadOptions{})),
            CastRequestID(5));
  // The LOAD's reply carries a media session; STOP needs it, and the expected STOP frame carries
  // `mediaSessionId` 1.
  ASSERT_TRUE(runUntil(harness.io, [&] { return session.media()->mediaSessionID().has_value(); }));
  EXPECT_EQ(runAwaitable(harness.io, session.receiver()->setVolume(0.25)), CastRequestID(6));
  EXPECT_EQ(runAwaitable(harness.io, session.media()->stop()), CastRequestID(7));
  // Waits until the receiver has read STOP, so the log compared below is complete before the
  // channel closes.
  harness.receiver->waitForFrame(
      [](const auto& entry) { return entry.payloadUTF8.find("\"STOP\"") != std::string::npos; });
  runAwaitable(harness.io, session.disconnect(Reason::requested));
  ASSERT_TRUE(harness.receiver->waitFor([](const auto& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.event == "closed"; });
  }));

  const std::string receiverNS = CastNamespace::receiver().rawValue();
  const std::string connectionNS = CastNamespace::connection().rawValue();
  const std::string mediaNS = CastNamespace::media().rawValue();
  // Rows are compared by index, so the order of sends is part of what is checked.
  const std::vector<ExpectedFrame> expected{
      {"receiver-0", connectionNS, R"({"type":"CONNECT","origin":{}})"},
      {"receiver-0", receiverNS, R"({"type":"GET_STATUS","requestId":1})"},
      {"receiver-0", receiverNS, R"({"type":"LAUNCH","appId":"CC1AD845","requestId":2})"},
      {"web-1", connectionNS, R"({"type":"CONNECT","origin":{}})"},
      {"web-1", mediaNS, R"({"type":"GET_STATUS","requestId":3})"},
      {"receiver-0", receiverNS, R"({"type":"GET_STATUS","requestId":4})"},
      {"web-1", mediaNS, ""},  // LOAD, checked below
      {"receiver-0", receiverNS, R"({"type":"SET_VOLUME","volume":{"level":0.25},"requestId":6})"},
      {"web-1", mediaNS, R"({"type":"STOP","mediaSessionId":1,"requestId":7})"},
  };
  const auto frames = harness.receiver->receivedFrames();
  ASSERT_EQ(frames.size(), expected.size());
  // Every frame must come from `sender-0`. Payloads are compared as parsed JSON, so key order and
  // spacing do not matter.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(frames[i].payloadUTF8);
    EXPECT_EQ(frames[i].sourceID, "sender-0");
    EXPECT_EQ(frames[i].destinationID, expected[i].destination);
    EXPECT_EQ(frames[i].namespace_, expected[i].channel);
    if (!expected[i].payload.empty()) {
      EXPECT_EQ(frames[i].json, json::parse(expected[i].payload));
    }
  }
  // Index 6 is the LOAD row left blank above; it is checked field by field.
  const auto& load = frames[6].json.as_object();
  EXPECT_EQ(load.at("type"), "LOAD");
  EXPECT_EQ(load.at("requestId"), 5);
  EXPECT_EQ(load.at("media").at("contentId"), "http://127.0.0.1:9/live.mp3");
  EXPECT_EQ(load.at("media").at("streamType"), "LIVE");
  EXPECT_EQ(load.at("media").at("contentType"), "audio/mpeg");

  // A requested disconnect gives exactly two events: the first connect and the disconnect, which
  // carries the reason passed in.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() == 2; }));
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected}));
  EXPECT_EQ(harness.events->items().back().reason(), Reason::requested);
  EXPECT_EQ(runAwaitable(harness.io, session.connectionState()), CastSession::ConnectionState::disconnected());
  EXPECT_TRUE(runAwaitable(harness.io, session.receiverStatus()).has_value()) << "statuses stay readable";
  // Disconnecting ends the inbound and heartbeat tasks but keeps the statuses already stored.
  EXPECT_FALSE(harness.runtime->hasInboundTask());
  EXPECT_FALSE(harness.runtime->hasHeartbeatTask());
}

// `connectIfNeeded` bootstraps only the first time (CONNECT, then GET_STATUS id 1). `connect`
// sends CONNECT and GET_STATUS id 2 again on the same transport and announces no second
// `connected` event.
TEST(CastSession, connectRepeatsTheBootstrapButConnectIfNeededDoesNot) {
  SessionHarness harness;
  auto& session = *harness.session;
  runAwaitable(harness.io, session.connectIfNeeded());
  runAwaitable(harness.io, session.connectIfNeeded());
  // Waits for the first bootstrap's two frames before calling `connect`, so the frame count below
  // does not depend on timing.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.receiver->receivedFrames().size() >= 2; }));
  runAwaitable(harness.io, session.connect());
  // GET_STATUS with requestId 2 is the last frame of the second bootstrap.
  harness.receiver->waitForFrame([](const auto& entry) {
    return entry.json.is_object() && entry.json.as_object().contains("requestId") && entry.json.at("requestId") == 2;
  });
  const auto frames = harness.receiver->receivedFrames();
  ASSERT_EQ(frames.size(), 4u) << "CONNECT and GET_STATUS twice";
  EXPECT_EQ(frames[2].json, json::parse(R"({"type":"CONNECT","origin":{}})"));
  EXPECT_EQ(frames[2].connection, frames[0].connection) << "the transport was kept";
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected}));
}

// `reconnect` opens a new channel, so its frames carry a different connection id. The bootstrap
// repeats with the next request id, and the session reports `reconnected` instead of a second
// `connected`.
TEST(CastSession, reconnectReopensTheChannelAndBootstrapsAgain) {
  SessionHarness harness;
  harness.connect();
  const int first = harness.receiver->receivedFrames().front().connection;
  runAwaitable(harness.io, harness.session->reconnect());
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() == 2; }));
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::reconnected}));
  const auto frames = harness.receiver->receivedFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_NE(frames[2].connection, first);
  EXPECT_EQ(frames[2].json, json::parse(R"({"type":"CONNECT","origin":{}})"));
  EXPECT_EQ(frames[3].json, json::parse(R"({"type":"GET_STATUS","requestId":2})"));
  harness.expectDelivery();
}

// A device gone off the network without a word (its packets dropped both ways, nothing refused)
// acknowledges nothing: a STOP's write ends all the same, but the wait for the device's
// acknowledgement ends false within the time given and resets the channel, so the STOP never
// reaches the device later; the session's recovery opens a new channel once the device is back,
// where a STOP is acknowledged again.
TEST(CastSession, aStopToADeviceOffTheNetworkIsNotAcknowledgedAndNeverArrivesLate) {
  // The hole needs host support to drop traffic; without it the test is skipped rather than
  // failed.
  if (const auto reason = testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  auto options = quietReceiver();
  // A loopback address of its own, so the hole drops only this receiver's traffic.
  options.host = "127.0.0.22";
  SessionHarness harness(options);
  testing::Blackhole hole(options.host);
  auto& session = *harness.session;
  const auto stop = [&](const char* id) { runAwaitable(harness.io, session.receiver()->stop(CastAppSessionID(id))); };
  const auto acknowledged = [&](double seconds) {
    // The 60-second limit bounds the test's wait on the coroutine, above the time the session
    // itself is given.
    return runAwaitable(harness.io, session.awaitWritesAcknowledged(seconds), std::chrono::seconds(60));
  };
  const auto stopsReceived = [&] {
    std::vector<std::string> ids;
    for (const auto& frame : harness.receiver->receivedFrames(CastNamespace::receiver().rawValue())) {
      if (frame.json.at("type") == "STOP") ids.emplace_back(frame.json.at("sessionId").as_string());
    }
    return ids;
  };
  // Counts `connected` entries in the receiver's log; a second one shows that recovery opened a
  // new channel on the device.
  const auto connections = [&] {
    const auto entries = harness.receiver->entries();
    return std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.event == "connected"; });
  };
  harness.connect();
  stop("session-a");
  // A STOP on a healthy channel is acknowledged, the baseline for what follows.
  EXPECT_TRUE(acknowledged(30));

  hole.cut();
  stop("session-b");
  // With traffic dropped, the one-second wait ends false instead of hanging.
  EXPECT_FALSE(acknowledged(1));
  // Nothing of the STOP waits in the hole for this port, so restoring the route cannot deliver it
  // later.
  EXPECT_EQ(hole.bytesHeldFor(harness.receiver->port()), 0u) << "the STOP is still on its way to the device";
  hole.restore();
  // Recovery counts only when the receiver has seen the second channel and the session reports
  // itself connected; either one alone may come first.
  ASSERT_TRUE(runUntil(
      harness.io,
      [&] {
        return connections() == 2 &&
               harness.runtime->connection()->state().kind() == CastSession::ConnectionState::Case::connected;
      },
      std::chrono::seconds(30)))
      << "the session did not recover once the device was back";
  stop("session-c");
  EXPECT_TRUE(acknowledged(30));
  ASSERT_TRUE(harness.receiver->waitFor([&](const auto&) { return stopsReceived().size() >= 2; }));
  // `session-b` must be missing: only the STOPs sent on working channels reach the device.
  EXPECT_EQ(stopsReceived(), (std::vector<std::string>{"session-a", "session-c"}))
      << "the STOP of the reset channel arrived";
}

// The drop comes well before the STOP: the session's heartbeat, unanswered, gives the channel up
// while the caller waits for the device to acknowledge the STOP. The channel is reset as it is
// given up, so the STOP never reaches the device later, and the wait says so. Once the session
// has recovered on a new channel, that channel's acknowledgements confirm nothing written on the
// one given up.
TEST(CastSession, aChannelTheHeartbeatGivesUpThrowsAwayTheStopItHeldAndConfirmsNothingOfIt) {
  if (const auto reason = testing::Blackhole::unusableReason()) GTEST_SKIP() << *reason;
  auto options = quietReceiver();
  options.host = "127.0.0.24";
  auto configuration = quickConfiguration();
  // With an interval of 1 the heartbeat gives up well inside the 30 s wait below, so the false
  // result comes from the channel being given up, not from the wait running out.
  configuration.heartbeatInterval = 1;  // given up after 3 s of silence
  SessionHarness harness(options, configuration);
  testing::Blackhole hole(options.host);
  auto& session = *harness.session;
  const auto stop = [&](const char* id) { runAwaitable(harness.io, session.receiver()->stop(CastAppSessionID(id))); };
  // A write mark lets `awaitWritesAcknowledged` judge only writes made after it.
  const auto mark = [&] { return runAwaitable(harness.io, session.writeMark()); };
  const auto acknowledged = [&](double seconds, CastSession::WriteMark since) {
    return runAwaitable(harness.io, session.awaitWritesAcknowledged(seconds, since), std::chrono::seconds(60));
  };
  const auto stopsReceived = [&] {
    std::vector<std::string> ids;
    for (const auto& frame : harness.receiver->receivedFrames(CastNamespace::receiver().rawValue())) {
      if (frame.json.at("type") == "STOP") ids.emplace_back(frame.json.at("sessionId").as_string());
    }
    return ids;
  };
  harness.connect();
  // The mark is taken before the cut, so the STOP falls within the writes being awaited.
  const auto beforeTheDrop = mark();
  hole.cut();
  stop("session-a");
  EXPECT_FALSE(acknowledged(30, beforeTheDrop)) << "a STOP the device never had";
  EXPECT_EQ(hole.bytesHeldFor(harness.receiver->port()), 0u) << "the STOP of the channel given up may still arrive";
  hole.restore();
  ASSERT_TRUE(runUntil(
      harness.io,
      [&] { return harness.runtime->connection()->state().kind() == CastSession::ConnectionState::Case::connected; },
      std::chrono::seconds(30)))
      << "the session did not recover once the device was back";
  // Waiting again on the old mark after recovery still fails: acknowledgements on the new channel
  // do not cover writes made on the channel given up.
  EXPECT_FALSE(acknowledged(30, beforeTheDrop)) << "the new channel confirmed the STOP of the one given up";
  const auto afterTheReturn = mark();
  stop("session-b");
  EXPECT_TRUE(acknowledged(30, afterTheReturn));
  // Acknowledged once the device's TCP has it: the device reads it a little later.
  ASSERT_TRUE(harness.receiver->waitFor([&](const auto&) {
    const auto stops = stopsReceived();
    return std::find(stops.begin(), stops.end(), "session-b") != stops.end();
  })) << "the device never read the STOP written once it was back";
  EXPECT_EQ(stopsReceived(), std::vector<std::string>{"session-b"}) << "the STOP of the channel given up arrived";
}

// Each `disconnect` call emits a `disconnected` event, even with no connection or when already
// disconnected. A reply still being awaited fails with `CastError::disconnected()` before the
// disconnect event is delivered.
TEST(CastSession, disconnectFailsWaitingRequestsAndReportsEveryCall) {
  auto options = quietReceiver();
  // The receiver never answers this type, so the request below stays pending until the disconnect
  // ends it.
  options.neverAnswer = {"GET_APP_AVAILABILITY"};
  SessionHarness harness(options);
  auto& session = *harness.session;
  runAwaitable(harness.io, session.disconnect(Reason::requested));  // never connected
  harness.connect();

  std::optional<CastError> waiterError;
  std::size_t eventsWhenWaiterFailed = 0;
  boost::asio::co_spawn(
      harness.io,
      harness.runtime->dispatcher()->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                       json::object{{"type", "GET_APP_AVAILABILITY"}}, 0.0),
      [&](std::exception_ptr error, CastInboundMessage) {
        try {
          if (error) std::rethrow_exception(error);
        } catch (const CastError& castError) {
          waiterError = castError;
          // Records how many events had been delivered when the waiter failed; this shows the
          // order of failure and announcement.
          eventsWhenWaiterFailed = harness.events->size();
        }
      });
  // Disconnects only once the request is registered as pending, so it is the disconnect that fails
  // it.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->dispatcher()->pendingReplyCount() == 1; }));
  runAwaitable(harness.io, session.disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return waiterError.has_value(); }));
  EXPECT_EQ(*waiterError, CastError::disconnected());
  // The two events seen by then are the first `disconnected` (from the call made before
  // connecting) and `connected`.
  EXPECT_EQ(eventsWhenWaiterFailed, 2u) << "the waiter failed before the second disconnected event";
  runAwaitable(harness.io, session.disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() == 4; }));
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::disconnected, EventCase::connected, EventCase::disconnected,
                                               EventCase::disconnected}));
}

// With GET_STATUS never answered and a 0.2 s command time-out, `connect` throws the reply
// time-out. The session announces `connected`, then the error, then `disconnected` with
// `networkError`, and leaves no inbound, heartbeat or recovery task.
TEST(CastSession, unansweredBootstrapFailsConnectAndClosesTheChannel) {
  auto options = quietReceiver();
  options.neverAnswer = {"GET_STATUS"};
  auto configuration = testing::quickConfiguration();
  configuration.commandTimeout = 0.2;
  SessionHarness harness(options, configuration);
  try {
    harness.connect();
    FAIL() << "connect succeeded";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::timeout("cast request reply"));
  }
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() >= 3; }));
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::error, EventCase::disconnected}));
  EXPECT_EQ(harness.events->items()[1].error(), CastError::timeout("cast request reply"));
  EXPECT_EQ(harness.events->items()[2].reason(), Reason::networkError);
  EXPECT_EQ(runAwaitable(harness.io, harness.session->connectionState()), CastSession::ConnectionState::disconnected());
  EXPECT_FALSE(harness.runtime->hasInboundTask());
  EXPECT_FALSE(harness.runtime->hasHeartbeatTask());
  EXPECT_FALSE(harness.runtime->hasRecoveryTask()) << "a failed bootstrap schedules no recovery";
}

// Status requests on a session that is not connected throw `disconnected`. Waits on such a session
// only read the store, and on a connected session they succeed only for a running application that
// offers the namespace.
TEST(CastSession, statusRequestsAndWaitsOnAClosedOrIdleSession) {
  SessionHarness harness;
  auto& session = *harness.session;
  try {
    runAwaitable(harness.io, session.refreshStatuses());
    FAIL() << "refreshStatuses succeeded while disconnected";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::disconnected());
  }
  // Probes fail to send and only read the store: a zero time-out makes one probe.
  EXPECT_FALSE(runAwaitable(harness.io, session.waitForApp(CastAppID::youtube(), 0, 0)));
  // `refreshStatuses` took id 1 before its send failed and the single probe took id 2, so a failed
  // send still uses up an id.
  EXPECT_EQ(harness.runtime->dispatcher()->lastRequestID(), CastRequestID(2)) << "one id per failed send";

  harness.connect();
  runAwaitable(harness.io, session.refreshStatuses());
  // `refreshStatuses` on a live session also asks for the casting groups; seeing that frame shows
  // the request went out.
  harness.receiver->waitForFrame(
      [](const auto& entry) { return entry.payloadUTF8.find("GET_CASTING_GROUPS") != std::string::npos; });
  EXPECT_FALSE(runAwaitable(harness.io, session.waitForNamespace(CastNamespace::media(), std::nullopt, 0.05, 0.01)))
      << "no application runs";

  runAwaitable(harness.io, session.launchDefaultMediaReceiver());
  // After the launch the media namespace appears through the application's status; passing a
  // different app id makes the same wait fail.
  EXPECT_TRUE(runAwaitable(harness.io, session.waitForNamespace(CastNamespace::media(), std::nullopt, 5, 0.01)));
  EXPECT_FALSE(
      runAwaitable(harness.io, session.waitForNamespace(CastNamespace::media(), CastAppID::youtube(), 0.05, 0.01)))
      << "a different application is rejected";
}

}  // namespace
}  // namespace beamwright
