// The session runtime's background work against the scripted receiver:
// heartbeat silence, recovery after a drop (back-off, path wait, attempt cap,
// cancellation), the answer to the device's PING and the application join,
// each with the events, logs, metrics and traces it reports.

#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Session/EchoAppSupport.hpp"
#include "Session/SessionTestHarness.hpp"

#include <boost/asio/co_spawn.hpp>

#include <boost/json/parse.hpp>

namespace beamwright {
namespace {

namespace json = boost::json;
using testing::quickConfiguration;
using testing::quietReceiver;
using testing::runAwaitable;
using testing::runUntil;
using testing::SessionHarness;
using Entry = testing::ScriptedCastReceiver::Entry;
using EventCase = CastSession::ConnectionEvent::Case;
using Reason = CastSession::DisconnectReason;
using Attributes = std::map<std::string, std::string>;

// A frame counts as a PING only on the heartbeat namespace with exactly {"type":"PING"} as its
// payload. Any extra key, such as a requestId, makes the equality fail.
bool isPing(const Entry& entry) {
  return entry.namespace_ == CastNamespace::heartbeat().rawValue() && entry.json == json::parse(R"({"type":"PING"})");
}

// The metrics of a recovery whose first attempt succeeds, in emitted order. There is no
// reconnect.delay because the first attempt is made without one.
const std::vector<std::string> firstAttemptSuccessMetrics{
    "cast.session.recovery.started", "cast.session.reconnect.attempt", "cast.session.reconnect.success",
    "cast.session.reconnect.attempt_duration", "cast.session.recovery.duration"};

TEST(CastSessionRuntime, silentDeviceIsFoundAtTheFirstCheckPastThreeIntervalsAndRecovered) {
  auto options = quietReceiver();
  options.silent = true;
  auto configuration = quickConfiguration();
  // With 0.2 s intervals, checks at 0.2 s and 0.4 s of quiet send PINGs, and the first check past
  // 0.6 s starts the recovery.
  configuration.heartbeatInterval = 0.2;
  SessionHarness harness(options, configuration);
  harness.connect();
  // The connection number of the first frame received marks the original channel, so its frames
  // can be told apart from the recovered channel's.
  const int firstConnection = harness.receiver->receivedFrames().front().connection;
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  // A copy, so the checks below see the recording as it stood when the recovery trace ended.
  const auto recorded = harness.recorded;

  // Checks that found the device quiet for less than three intervals sent a PING each: those at
  // one and two intervals, fewer when a loaded machine let the sleeps overrun the threshold.
  const auto pings = harness.framesOn(firstConnection, CastNamespace::heartbeat().rawValue());
  EXPECT_LE(pings.size(), 2u) << "a check past three quiet intervals sent a PING";
  EXPECT_TRUE(std::all_of(pings.begin(), pings.end(), isPing));
  EXPECT_TRUE(std::none_of(pings.begin(), pings.end(),
                           [](const Entry& ping) { return ping.json.as_object().contains("requestId"); }));

  // One recovery produces two trace events: a begin carrying the reason and an end carrying
  // outcome and attempts, linked by one traceID.
  ASSERT_EQ(recorded.traces.size(), 2u);
  EXPECT_EQ(recorded.traces[0].attributes, (Attributes{{"reason", "heartbeatTimeout"}}));
  EXPECT_EQ(recorded.traces[0].name, "cast.session.recovery");
  EXPECT_EQ(recorded.traces[1].traceID, recorded.traces[0].traceID);
  EXPECT_EQ(recorded.traces[1].attributes, (Attributes{{"outcome", "success"}, {"attempts", "1"}}));
  EXPECT_EQ(recorded.metricNames(), firstAttemptSuccessMetrics);
  // metrics[0] is recovery.started and metrics[4] is recovery.duration, following the list above.
  EXPECT_EQ(recorded.metrics[0].dimensions, (Attributes{{"reason", "heartbeatTimeout"}}));
  EXPECT_EQ(recorded.metrics[4].dimensions, (Attributes{{"attempts", "1"}}));
  EXPECT_EQ(recorded.metrics[4].unit, "seconds");
  EXPECT_EQ(recorded.logCodes(), (std::vector<std::string>{"recovery_started", "reconnect_success"}));
  EXPECT_EQ(recorded.logs[1].metadata, (Attributes{{"reason", "heartbeatTimeout"}, {"attempt", "1"}}));
  EXPECT_EQ(harness.randomUnitCalls, 0) << "no delay before a first attempt";

  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() >= 3; }));
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected, EventCase::reconnected}));
  EXPECT_EQ(harness.events->items()[1].reason(), Reason::heartbeatTimeout);
  // The new channel was bootstrapped again.
  ASSERT_TRUE(harness.runUntilFrame([&](const Entry& entry) {
    return entry.connection != firstConnection && entry.json.is_object() &&
           entry.json.as_object().contains("requestId");
  }));
}

TEST(CastSessionRuntime, closeWithAndWithoutCloseNotifyIsRecovered) {
  for (const bool closeNotify : {true, false}) {
    SCOPED_TRACE(closeNotify ? "close_notify" : "no close_notify");
    auto options = quietReceiver();
    // CONNECT and GET_STATUS, then the LAUNCH ends the first channel; the recovered one gets two
    // (no join of the application, which would be a third).
    (closeNotify ? options.closeAfter : options.dropAfter) = 3;
    auto configuration = quickConfiguration();
    // receiverOnly keeps the recovered channel from joining the launched application.
    configuration.stateRestorationPolicy = CastSession::StateRestorationPolicy::receiverOnly;
    SessionHarness harness(options, configuration);
    harness.connect();
    runAwaitable(harness.io, harness.session->launchDefaultMediaReceiver());
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
    EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "success"}, {"attempts", "1"}}));
    ASSERT_TRUE(runUntil(harness.io, [&] {
      return !harness.events->items().empty() && harness.events->items().back().kind() == EventCase::reconnected;
    }));
    // A clean close is remoteClosed. A FIN without close_notify reaches the transport either as
    // a truncated stream (a close) or as a failed read, which is reported first and recovered
    // as networkError.
    const auto kinds = harness.eventKinds();
    // Four events mean an error came before the disconnect, which is the read-failure path.
    const bool readFailed = kinds.size() == 4;
    if (closeNotify) {
      EXPECT_FALSE(readFailed);
    }
    // The recovery reason that both the trace and the disconnect event must carry, chosen by the
    // path the drop took.
    const char* reason = readFailed ? "networkError" : "remoteClosed";
    EXPECT_EQ(harness.recorded.traces[0].attributes, (Attributes{{"reason", reason}}));
    const std::vector<EventCase> expected =
        readFailed
            ? std::vector{EventCase::connected, EventCase::error, EventCase::disconnected, EventCase::reconnected}
            : std::vector{EventCase::connected, EventCase::disconnected, EventCase::reconnected};
    EXPECT_EQ(kinds, expected);
    // The disconnected event sits just before the final reconnected one, at index size minus two
    // in either sequence.
    EXPECT_EQ(rawValue(harness.events->items()[kinds.size() - 2].reason().value()), reason);
    harness.expectDelivery();
  }
}

TEST(CastSessionRuntime, refusedReconnectsBackOffThroughTheRetryDelay) {
  auto options = quietReceiver();
  // The first two reconnect attempts are refused, so recovery succeeds on the third.
  options.refuseFirst = 2;
  SessionHarness harness(options);
  // A fixed jitter draw of 0.75 makes every retry delay computable from the policy for the checks
  // below.
  harness.randomUnit = 0.75;
  const auto policy = quickConfiguration().reconnectPolicy;
  // The run is started directly on a session that never connected, so its first event is this
  // run's disconnect rather than a connect.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  const auto& recorded = harness.recorded;

  EXPECT_EQ(recorded.lastTraceEnd(), (Attributes{{"outcome", "success"}, {"attempts", "3"}}));
  EXPECT_EQ(recorded.metricNames(),
            (std::vector<std::string>{
                "cast.session.recovery.started", "cast.session.reconnect.attempt", "cast.session.reconnect.failure",
                "cast.session.reconnect.delay", "cast.session.reconnect.attempt", "cast.session.reconnect.failure",
                "cast.session.reconnect.delay", "cast.session.reconnect.attempt", "cast.session.reconnect.success",
                "cast.session.reconnect.attempt_duration", "cast.session.recovery.duration"}));
  const auto delays = recorded.metricsNamed("cast.session.reconnect.delay");
  ASSERT_EQ(delays.size(), 2u);
  // The delay before attempt n+1 is retryDelay(n, 0.75), recorded under the attempt it precedes.
  // So retryDelay(1, 0.75) appears under attempt 2 and retryDelay(2, 0.75) under attempt 3.
  EXPECT_DOUBLE_EQ(delays[0]->value, policy.retryDelay(1, 0.75));
  EXPECT_EQ(delays[0]->dimensions, (Attributes{{"attempt", "2"}}));
  EXPECT_DOUBLE_EQ(delays[1]->value, policy.retryDelay(2, 0.75));
  EXPECT_EQ(delays[1]->dimensions, (Attributes{{"attempt", "3"}}));
  // There is one random draw per delay and none before the first attempt, giving two draws for
  // three attempts.
  EXPECT_EQ(harness.randomUnitCalls, 2);

  EXPECT_EQ(recorded.logCodes(), (std::vector<std::string>{"recovery_started", "reconnect_attempt_failed",
                                                           "reconnect_attempt_failed", "reconnect_success"}));
  const auto& failed = recorded.logs[1];
  EXPECT_EQ(failed.level, CastSession::LogEvent::Level::warning);
  EXPECT_EQ(failed.message, "Reconnect attempt failed");
  EXPECT_EQ(failed.metadata.at("reason"), "networkError");
  EXPECT_EQ(failed.metadata.at("attempt"), "1");
  EXPECT_FALSE(failed.metadata.at("error").empty());
  EXPECT_EQ(recorded.logs[2].metadata.at("attempt"), "2");
  EXPECT_EQ(recorded.logs[0].message, "Starting reconnect recovery loop");
  EXPECT_EQ(recorded.logs[3].message, "Reconnect recovery succeeded");

  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() >= 4; }));
  // Each refused attempt reports an error event between the disconnect and the final reconnect.
  EXPECT_EQ(harness.eventKinds(),
            (std::vector{EventCase::disconnected, EventCase::error, EventCase::error, EventCase::reconnected}));
  EXPECT_EQ(harness.events->items()[0].reason(), Reason::networkError);
}

TEST(CastSessionRuntime, attemptCapEndsTheRunWithMaxAttemptsReached) {
  struct Case {
    std::int64_t maxAttempts;
    std::size_t attempts;
  };
  // With a cap of 0 no attempt is made. With a cap of 3 all three attempts are refused, because
  // the receiver refuses far more than that.
  for (const auto& [maxAttempts, attempts] : {Case{0, 0}, Case{3, 3}}) {
    SCOPED_TRACE(maxAttempts);
    auto options = quietReceiver();
    options.refuseFirst = 100;
    auto configuration = quickConfiguration();
    configuration.reconnectPolicy.maxAttempts = maxAttempts;
    SessionHarness harness(options, configuration);
    harness.runtime->scheduleRecoveryIfNeeded(Reason::remoteClosed);
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
    const auto& recorded = harness.recorded;
    // The attempt count as text, as it appears in the trace end and in the give-up log.
    const auto count = std::to_string(attempts);
    EXPECT_EQ(recorded.lastTraceEnd(), (Attributes{{"outcome", "max_attempts_reached"}, {"attempts", count}}));
    EXPECT_EQ(recorded.metricsNamed("cast.session.reconnect.attempt").size(), attempts);
    // Delays come only between attempts, so there is one fewer delay than attempts, and none when
    // no attempt was made.
    EXPECT_EQ(recorded.metricsNamed("cast.session.reconnect.delay").size(), attempts == 0 ? 0 : attempts - 1);
    const auto* giveUp = recorded.log("reconnect_give_up");
    ASSERT_NE(giveUp, nullptr);
    EXPECT_EQ(giveUp->message, "Reconnect attempt cap reached");
    EXPECT_EQ(
        giveUp->metadata,
        (Attributes{{"maxAttempts", std::to_string(maxAttempts)}, {"reason", "remoteClosed"}, {"attempt", count}}));
    const auto giveUpMetric = recorded.metricsNamed("cast.session.reconnect.give_up");
    ASSERT_EQ(giveUpMetric.size(), 1u);
    EXPECT_EQ(giveUpMetric[0]->dimensions, (Attributes{{"reason", "remoteClosed"}}));
    EXPECT_FALSE(harness.runtime->hasRecoveryTask());
    EXPECT_FALSE(harness.runtime->hasInboundTask());
    const auto state = harness.runtime->connection()->state();
    // A run that never tried leaves the connection disconnected. A run that tried and failed
    // leaves it failed.
    EXPECT_EQ(state.kind(), attempts == 0 ? CastSession::ConnectionState::Case::disconnected
                                          : CastSession::ConnectionState::Case::failed);
  }
}

TEST(CastSessionRuntime, autoReconnectOffTearsDownAndStops) {
  auto configuration = quickConfiguration();
  configuration.autoReconnect = false;
  SessionHarness harness(quietReceiver(), configuration);
  harness.connect();
  // With autoReconnect off, the recovery request ends at once: outcome disabled, a single log and
  // no metrics, while the connection is still torn down.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::heartbeatTimeout);
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "disabled"}}));
  EXPECT_EQ(harness.recorded.logCodes(), (std::vector<std::string>{"recovery_skipped_auto_reconnect_disabled"}));
  EXPECT_EQ(harness.recorded.logs[0].message, "Skipping recovery because autoReconnect is disabled");
  EXPECT_TRUE(harness.recorded.metrics.empty());
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.events->size() >= 2; }));
  EXPECT_EQ(harness.events->items()[1].reason(), Reason::heartbeatTimeout);
  EXPECT_FALSE(harness.runtime->hasInboundTask());
}

TEST(CastSessionRuntime, unusablePathIsWaitedForBeforeEachAttempt) {
  auto configuration = quickConfiguration();
  configuration.reconnectPolicy.waitsForReachableNetworkPath = true;
  // Each path wait gives up after 0.05 s, and the cap of two attempts ends the run after two such
  // waits.
  configuration.reconnectPolicy.networkPathWaitTimeout = 0.05;
  configuration.reconnectPolicy.maxAttempts = 2;
  SessionHarness harness(quietReceiver(), configuration, true);
  // The path stays unusable throughout, so no attempt ever gets past its wait.
  harness.pathMonitor->setStatus(CastNetworkPathStatus::unsatisfied);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  const auto& recorded = harness.recorded;
  EXPECT_EQ(recorded.lastTraceEnd(), (Attributes{{"outcome", "max_attempts_reached"}, {"attempts", "2"}}));
  EXPECT_EQ(recorded.logCodes(),
            (std::vector<std::string>{"recovery_started", "network_wait_started", "network_wait_timeout",
                                      "network_wait_started", "network_wait_timeout", "reconnect_give_up"}));
  EXPECT_EQ(recorded.logs[1].message, "Waiting for reachable network path before reconnect");
  EXPECT_EQ(recorded.logs[1].metadata,
            (Attributes{{"status", "unsatisfied"}, {"reason", "networkError"}, {"attempt", "1"}}));
  EXPECT_EQ(recorded.logs[2].message, "Timed out waiting for reachable network path");
  EXPECT_EQ(recorded.logs[2].level, CastSession::LogEvent::Level::warning);
  // logs[4] is the second wait's timeout. It carries reason and attempt but, unlike the start log,
  // no status.
  EXPECT_EQ(recorded.logs[4].metadata, (Attributes{{"reason", "networkError"}, {"attempt", "2"}}));
  const auto timeouts = recorded.metricsNamed("cast.session.reconnect.network_wait_timeout");
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[1]->dimensions, (Attributes{{"attempt", "2"}}));
  EXPECT_TRUE(recorded.metricsNamed("cast.session.reconnect.attempt").empty()) << "no reconnect was tried";
  // The receiver never logged a connection, so no reconnect reached it.
  const auto entries = harness.receiver->entries();
  EXPECT_TRUE(
      std::none_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.event == "connected"; }));
}

TEST(CastSessionRuntime, pathThatBecomesUsableLetsTheAttemptGoOn) {
  auto configuration = quickConfiguration();
  configuration.reconnectPolicy.waitsForReachableNetworkPath = true;
  SessionHarness harness(quietReceiver(), configuration, true);
  // requiresConnection counts as unusable, so the first attempt waits on it.
  harness.pathMonitor->setStatus(CastNetworkPathStatus::requiresConnection);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.log("network_wait_started") != nullptr; }));
  EXPECT_EQ(harness.recorded.log("network_wait_started")->metadata.at("status"), "requiresConnection");
  // Once the path is satisfied, the waiting attempt goes on and succeeds as the first attempt.
  harness.pathMonitor->setStatus(CastNetworkPathStatus::satisfied);
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "success"}, {"attempts", "1"}}));
}

TEST(CastSessionRuntime, disconnectDuringBackOffCancelsTheRunAndANewerRunKeepsItsHandle) {
  auto options = quietReceiver();
  options.refuseFirst = 100;
  auto configuration = quickConfiguration();
  // Every attempt is refused, so the run reaches back-off after its first attempt, as the delay
  // metric waited on below confirms.
  configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(30, 0, std::nullopt, false, std::nullopt);
  SessionHarness harness(options, configuration);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return !harness.recorded.metricsNamed("cast.session.reconnect.delay").empty(); }));

  // The disconnect cancels the run in its back-off and drops its handle at once, before the run
  // has finished winding down.
  runAwaitable(harness.io, harness.session->disconnect(Reason::requested));
  EXPECT_FALSE(harness.runtime->hasRecoveryTask());
  // A new run starts while the cancelled one is still winding down.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::remoteClosed);
  // The cancelled run still ends its trace, as cancelled after one attempt.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}, {"attempts", "1"}}));
  // A second delay metric shows that the newer run has reached its own back-off.
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return harness.recorded.metricsNamed("cast.session.reconnect.delay").size() == 2; }));
  EXPECT_TRUE(harness.runtime->hasRecoveryTask()) << "the ended run left the newer run's handle alone";
  // Asking again while a run is active starts no new run, so only two begin traces exist.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::heartbeatTimeout);
  const auto begins =
      std::count_if(harness.recorded.traces.begin(), harness.recorded.traces.end(),
                    [](const auto& event) { return event.phase == CastSession::TraceEvent::Phase::begin; });
  EXPECT_EQ(begins, 2) << "no third run while the second one runs";

  runAwaitable(harness.io, harness.session->disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRunningTasks(); }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}, {"attempts", "1"}}));
  EXPECT_EQ(harness.runtime.use_count(), 2) << "only the test and the session hold the runtime after disconnect";
}

TEST(CastSessionRuntime, devicePingIsAnsweredAndTheRunningApplicationJoinedOnce) {
  auto options = quietReceiver();
  // The device sends a PING every 20 ms. The session must answer each with a PONG addressed from
  // sender-0 to receiver-0.
  options.pingEveryMilliseconds = 20;
  SessionHarness harness(options);
  harness.connect();
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) {
    return entry.namespace_ == CastNamespace::heartbeat().rawValue() &&
           entry.json == json::parse(R"({"type":"PONG"})") && entry.sourceID == "sender-0" &&
           entry.destinationID == "receiver-0";
  }));
  runAwaitable(harness.io, harness.session->launchDefaultMediaReceiver());
  // The join is driven by the launched application's transport ID becoming known.
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->connectedApplicationTransportID().has_value(); }));
  // The refreshed statuses name the same application again. GET_CASTING_GROUPS among the frames
  // marks that the refresh reached the receiver.
  runAwaitable(harness.io, harness.session->refreshStatuses());
  ASSERT_TRUE(harness.runUntilFrame(
      [](const Entry& entry) { return entry.payloadUTF8.find("GET_CASTING_GROUPS") != std::string::npos; }));
  const auto frames = harness.receiver->receivedFrames();
  // Counts connection-namespace frames sent to the application's transport ID, web-1.
  const auto toApp = std::count_if(frames.begin(), frames.end(), [](const Entry& entry) {
    return entry.destinationID == "web-1" && entry.namespace_ == CastNamespace::connection().rawValue();
  });
  EXPECT_EQ(toApp, 1) << "later statuses naming the same application send no second CONNECT";
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), isPing)) << "no heartbeat without an interval";
}

TEST(CastSessionRuntime, receiverOnlyRestorationNeverJoinsTheApplication) {
  auto configuration = quickConfiguration();
  configuration.stateRestorationPolicy = CastSession::StateRestorationPolicy::receiverOnly;
  SessionHarness harness(quietReceiver(), configuration);
  harness.connect();
  runAwaitable(harness.io, harness.session->launchDefaultMediaReceiver());
  // The dispatcher still learns the application's transport ID; only the join is left out.
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return harness.runtime->dispatcher()->currentApplicationTransportID().has_value(); }));
  runAwaitable(harness.io, harness.session->refreshStatuses());
  ASSERT_TRUE(harness.runUntilFrame(
      [](const Entry& entry) { return entry.payloadUTF8.find("GET_CASTING_GROUPS") != std::string::npos; }));
  const auto frames = harness.receiver->receivedFrames();
  // No connection-namespace frame goes anywhere except to the receiver itself.
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const Entry& entry) {
    return entry.namespace_ == CastNamespace::connection().rawValue() && entry.destinationID != "receiver-0";
  }));
}

TEST(CastSessionRuntime, customNamespaceMessagesReachMatchingSubscribersOnly) {
  SessionHarness harness;
  const CastNamespace custom("urn:x-cast:com.example.radio");
  // Three live subscriptions: every custom namespace, the custom one exactly, and the media
  // namespace.
  testing::StreamCollector<CastNamespaceInboundEvent> everything(harness.io,
                                                                 harness.runtime->namespaceEvents(std::nullopt));
  testing::StreamCollector<CastInboundMessage> exact(harness.io, harness.runtime->namespaceMessages(custom));
  testing::StreamCollector<CastInboundMessage> media(harness.io,
                                                     harness.runtime->namespaceMessages(CastNamespace::media()));
  // A fourth subscription is dropped after connecting, so the count settles at 3.
  auto dropped = harness.runtime->namespaceMessages(custom);
  harness.connect();
  dropped = {};  // the consumer stops: its entry leaves the table
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->namespaceSubscriptionCount() == 3; }));

  // Sent to the platform on the custom namespace, which the receiver answers with an ECHO on the
  // same namespace.
  runAwaitable(harness.io, harness.runtime->dispatcher()->sendUntracked(custom, CastMessageTarget::platform(),
                                                                        json::object{{"type", "HELLO"}}));
  ASSERT_TRUE(runUntil(harness.io, [&] { return exact.size() == 1 && everything.size() == 1; }));
  EXPECT_EQ(exact.items()[0].route.namespace_, custom);
  EXPECT_EQ(json::parse(exact.items()[0].payloadUTF8).at("type"), "ECHO");
  // The catch-all stream carries a variant, and the message it holds is the same one the exact
  // subscriber got.
  EXPECT_EQ(std::get<CastInboundMessage>(everything.items()[0]), exact.items()[0]);
  EXPECT_TRUE(media.items().empty()) << "core namespaces never reach subscribers";
  EXPECT_TRUE(everything.items().size() == 1) << "the receiver status of the bootstrap was not fanned out";
  everything.stop();
  exact.stop();
  media.stop();
}

// A write the session makes by itself fails: the waiting requests fail with that error, listeners
// hear it, and a recovery for networkError brings the channel back.
TEST(CastSessionRuntime, backgroundWriteFailuresAreReportedAndRecovered) {
  struct Case {
    const char* name;
    double heartbeatInterval;
    bool launches;
    std::function<bool(const CastEncodedCommand&)> fails;
  };
  const Case cases[] = {
      {"a PING", 0.1, false,
       [](const CastEncodedCommand& command) { return command.route.namespace_ == CastNamespace::heartbeat(); }},
      {"the join of the application", 0, true,
       [](const CastEncodedCommand& command) {
         return command.route.namespace_ == CastNamespace::connection() &&
                command.route.destinationID.rawValue() != "receiver-0";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = quietReceiver();
    // The receiver never answers GET_APP_AVAILABILITY, so that request stays pending until the
    // channel fails.
    options.neverAnswer = {"GET_APP_AVAILABILITY"};
    auto configuration = quickConfiguration();
    configuration.heartbeatInterval = c.heartbeatInterval;
    // Shared by the filter and the test. While it is unarmed every write goes through, so the
    // bootstrap is untouched.
    auto armed = std::make_shared<bool>(false);
    SessionHarness harness(options, configuration, false, [armed, fails = c.fails](const CastEncodedCommand& command) {
      // exchange disarms on the first match, so exactly one write fails in each case.
      return *armed && fails(command) && std::exchange(*armed, false);
    });
    harness.connect();
    std::optional<CastError> waiterError;
    // The pending request runs in the background, and its completion handler keeps any CastError
    // it ends with.
    boost::asio::co_spawn(
        harness.io,
        harness.runtime->dispatcher()->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                         json::object{{"type", "GET_APP_AVAILABILITY"}}, 0.0),
        [&](std::exception_ptr error, CastInboundMessage) {
          try {
            if (error) std::rethrow_exception(error);
          } catch (const CastError& castError) {
            waiterError = castError;
          }
        });
    // Arming waits until the request is pending, so its failure shows that the error reached
    // waiting requests.
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.runtime->dispatcher()->pendingReplyCount() == 1; }));
    *armed = true;
    if (c.launches) runAwaitable(harness.io, harness.session->launchDefaultMediaReceiver());

    const auto injected = CastError::connectionFailed("injected write failure");
    ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
    // The waiting request failed with the injected error itself.
    EXPECT_EQ(waiterError, injected);
    EXPECT_EQ(harness.recorded.traces[0].attributes, (Attributes{{"reason", "networkError"}}));
    EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "success"}, {"attempts", "1"}}));
    EXPECT_EQ(harness.eventKinds(),
              (std::vector{EventCase::connected, EventCase::error, EventCase::disconnected, EventCase::reconnected}));
    EXPECT_EQ(harness.events->items()[1].error(), injected);
    EXPECT_EQ(harness.events->items()[2].reason(), Reason::networkError);
    harness.expectDelivery();
  }
}

// A device that floods the channel and reads nothing: our PONGs pile up in TCP until one
// cannot be written within the command time-out. That fails the channel, which is recovered
// like a lost one, instead of leaving the session connected and deaf.
TEST(CastSessionRuntime, deviceThatStopsReadingFailsTheChannelOnceAWriteOutlivesTheCommandTimeout) {
  auto options = quietReceiver();
  options.stopReadingAfter = 2;  // after the bootstrap's CONNECT and GET_STATUS
  options.floodAfter = 2;
  auto configuration = quickConfiguration();
  // A 1 s command time-out bounds how long a single write may stall before it fails the channel.
  configuration.commandTimeout = 1;
  configuration.heartbeatInterval = 2;  // its PING stalls too, long before a silence would count
  SessionHarness harness(options, configuration);
  harness.connect();
  // Large frames of our own fill what the device no longer reads within moments, however
  // slowly a loaded machine answers the flood's PINGs; the heartbeat's PING then stalls too.
  boost::asio::co_spawn(
      harness.io,
      [](std::shared_ptr<CastCommandDispatcher> dispatcher) -> boost::asio::awaitable<void> {
        // Frames of 48 KiB, up to 400 of them, are enough to fill the buffers of a device that has
        // stopped reading.
        const json::object filler{{"type", "FILL"}, {"data", std::string(48 * 1024, 'x')}};
        const CastNamespace fill("urn:x-cast:com.driftdial.test.fill");
        for (int i = 0; i < 400; ++i) {
          // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
          auto sending = dispatcher->sendUntracked(fill, CastMessageTarget::platform(), filler);
          co_await std::move(sending);
        }
      }(harness.runtime->dispatcher()),
      [](std::exception_ptr) {});
  // Any trace means a recovery began. The 60 s budget allows for a slow machine.
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return !harness.recorded.traces.empty(); }, std::chrono::seconds(60)))
      << "the session stayed connected and deaf";
  EXPECT_EQ(harness.recorded.traces[0].attributes, (Attributes{{"reason", "networkError"}}));
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() >= 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "success"}, {"attempts", "1"}}));

  const auto stall = CastError::timeout("write cast frame");
  ASSERT_TRUE(runUntil(harness.io, [&] {
    const auto kinds = harness.eventKinds();
    return std::find(kinds.begin(), kinds.end(), EventCase::reconnected) != kinds.end();
  }));
  const auto events = harness.events->items();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].kind(), EventCase::connected);
  // The first event after connected is the write time-out.
  EXPECT_EQ(events[1].error(), stall) << "the stalled write is what failed the channel";
  // The stall fails the PING and the channel at once: both report it before the teardown.
  const auto drop = std::find_if(events.begin(), events.end(),
                                 [](const auto& event) { return event.kind() == EventCase::disconnected; });
  ASSERT_NE(drop, events.end());
  EXPECT_EQ(drop->reason(), Reason::networkError);
  // The disconnect is followed directly by the reconnect.
  EXPECT_EQ((drop + 1)->kind(), EventCase::reconnected);
}

// A slow device (200 KiB/s) behind a long queue of our custom-namespace data: 600 frames of
// 32 KiB, over 90 s at its pace. Neither our heartbeat nor our commands wait behind that queue,
// nor behind what the kernel would hold of it (its send buffer, 4 MiB: 20 s at that pace): a
// device that sends no PING of its own but answers ours is never taken for silent while it reads
// on, and a GET_STATUS asked after the queue is answered well within the command time-out. A
// device gone silent is noticed within 20 s, its three 5 s intervals and a little.
TEST(CastSessionRuntime, heartbeatsAndCommandsNeverWaitBehindALongQueueToASlowDevice) {
  struct Case {
    const char* what;
    bool silent;
  };
  for (const Case& c : {Case{"a device that answers our PINGs", false}, Case{"a device gone silent", true}}) {
    SCOPED_TRACE(c.what);
    auto options = quietReceiver();  // no PING of its own: only our heartbeat keeps the channel alive
    // At 200 KiB/s, each 32 KiB frame takes about 0.16 s of the device's reading.
    options.readBytesPerSecond = 200 * 1024;
    options.silent = c.silent;
    auto configuration = quickConfiguration();
    configuration.heartbeatInterval = 5;
    configuration.commandTimeout = 10;
    SessionHarness harness(options, configuration);
    harness.connect();
    const auto connected = std::chrono::steady_clock::now();

    const json::object filler{{"type", "FILL"}, {"data", std::string(32 * 1024, 'x')}};
    // Counts sends that completed, successfully or not. It is shared so that the completion
    // handlers can outlive this iteration.
    auto queued = std::make_shared<int>(0);
    for (int i = 0; i < 600; ++i) {
      // Nobody answers the echo namespace while the echo application is not running.
      boost::asio::co_spawn(
          harness.io,
          harness.runtime->dispatcher()->sendUntracked(testing::echoNamespace(), CastMessageTarget::platform(), filler),
          [queued](std::exception_ptr) { ++*queued; });
    }
    // Any trace at all means a recovery has begun.
    const auto heartbeatTimedOut = [&] { return !harness.recorded.traces.empty(); };
    if (c.silent) {
      ASSERT_TRUE(runUntil(harness.io, heartbeatTimedOut, std::chrono::seconds(40))) << "the silence went unnoticed";
      // Three 5 s intervals and the next check must all fit under 20 s, despite the queue.
      EXPECT_LT(std::chrono::steady_clock::now() - connected, std::chrono::seconds(20));
      EXPECT_EQ(harness.recorded.traces[0].attributes, (Attributes{{"reason", "heartbeatTimeout"}}));
      EXPECT_LT(*queued, 600) << "the queue drained: the case proves nothing";
      continue;
    }
    // The kernel's buffers are full by now: 2 s of the device's reading behind the first frame.
    ASSERT_TRUE(runUntil(
        harness.io, [&] { return *queued >= 12; }, std::chrono::seconds(20)));
    const auto asked = std::chrono::steady_clock::now();
    std::optional<CastError> failed;
    try {
      // runAwaitable allows the request up to 15 s, but it must be answered within 5 s.
      runAwaitable(
          harness.io,
          harness.runtime->dispatcher()->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                           CastWire::Receiver::GetStatusRequest{}),
          std::chrono::seconds(15));
    } catch (const CastError& error) {
      failed = error;
    }
    EXPECT_FALSE(failed) << "the GET_STATUS waited behind the queue: " << failed->what();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));

    // While the device reads 250 more of our frames (40 s at its pace), eight heartbeat
    // intervals, it is never taken for silent.
    const int before = *queued;
    runUntil(
        harness.io, [&] { return heartbeatTimedOut() || *queued >= before + 250; }, std::chrono::seconds(90));
    EXPECT_FALSE(heartbeatTimedOut()) << "taken for silent while it read on, after " << (*queued - before)
                                      << " more frames";
    EXPECT_GE(*queued, before + 250) << "the device read no more";
    EXPECT_LT(*queued, 600) << "the queue drained: the case proves nothing";
  }
}

TEST(CastSessionRuntime, messageThatFailsProcessingIsLoggedCountedAndTheLoopReadsOn) {
  SessionHarness harness;
  harness.connect();
  testing::launchEchoApp(harness);
  const auto channel = testing::echoNamespace();
  testing::StreamCollector<CastInboundMessage> echoes(harness.io, harness.runtime->namespaceMessages(channel));
  // SEND_RAW carries "[1,2]" under "raw". The inbound message it leads to fails processing, so
  // only the AFTER echo reaches the collector.
  auto raw = testing::typed("SEND_RAW");
  raw["raw"] = JSONValue("[1,2]");
  const auto target = CastSession::NamespaceTarget::currentApplication();
  runAwaitable(harness.io, harness.session->sendUntracked(channel, target, raw));
  runAwaitable(harness.io, harness.session->sendUntracked(channel, target, testing::typed("AFTER")));
  ASSERT_TRUE(runUntil(harness.io, [&] { return echoes.size() == 1; }));
  EXPECT_EQ(json::parse(echoes.items()[0].payloadUTF8).at("type"), "AFTER") << "the loop read on";

  // The failure is logged as a warning with the namespace and the error, and counted once under
  // inbound_error.
  const auto* log = harness.recorded.log("inbound_event_ignored");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->level, CastSession::LogEvent::Level::warning);
  EXPECT_EQ(log->message, "Ignoring inbound transport event after processing failure");
  EXPECT_EQ(log->metadata.at("namespace"), channel.rawValue());
  EXPECT_FALSE(log->metadata.at("error").empty());
  const auto errors = harness.recorded.metricsNamed("cast.session.runtime.inbound_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->value, 1.0);
  EXPECT_EQ(errors[0]->unit, "count");
  EXPECT_EQ(errors[0]->dimensions, (Attributes{{"code", "inbound_event_ignored"}, {"namespace", channel.rawValue()}}));
  echoes.stop();
}

TEST(CastSessionRuntime, groupDeviceBootstrapAsksForMultizoneStateAndStoresTheAnswers) {
  auto options = quietReceiver();
  // A group device, whose bootstrap adds multizone requests after the receiver's.
  options.group = true;
  SessionHarness harness(options);
  harness.connect();
  ASSERT_TRUE(runUntil(harness.io, [&] {
    const auto status = harness.runtime->stateStore()->multizoneStatus();
    return status && !status->members.empty() && !status->castingGroups.empty();
  }));
  const std::string multizone = CastNamespace::multizone().rawValue();
  const auto frames = harness.receiver->receivedFrames();
  // Exactly four frames: CONNECT, then GET_STATUS on the receiver and multizone namespaces, then
  // GET_CASTING_GROUPS, with request IDs counting up from 1 in send order.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].json, json::parse(R"({"type":"CONNECT","origin":{}})"));
  EXPECT_EQ(frames[1].json, json::parse(R"({"type":"GET_STATUS","requestId":1})"));
  EXPECT_EQ(frames[2].namespace_, multizone);
  EXPECT_EQ(frames[2].json, json::parse(R"({"type":"GET_STATUS","requestId":2})"));
  EXPECT_EQ(frames[3].namespace_, multizone);
  EXPECT_EQ(frames[3].json, json::parse(R"({"type":"GET_CASTING_GROUPS","requestId":3})"));
  EXPECT_TRUE(std::all_of(frames.begin(), frames.end(),
                          [](const Entry& entry) { return entry.destinationID == "receiver-0"; }));
  const auto status = *harness.runtime->stateStore()->multizoneStatus();
  ASSERT_EQ(status.members.size(), 2u);
  EXPECT_EQ(status.members[0].name, "Kitchen") << "in the device's order";
  EXPECT_EQ(status.members[1].id, CastDeviceID("member-a"));
  ASSERT_EQ(status.castingGroups.size(), 1u);
  EXPECT_EQ(status.castingGroups[0].name, "Downstairs");
}

TEST(CastSessionRuntime, networkWaitsLeaveNoHandlesBehind) {
  auto configuration = quickConfiguration();
  // The policy lets the run reach forty attempts, each after a path wait that times out, as the
  // trace and timeout count below show.
  configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(0, 0, 40, true, 0.001);
  SessionHarness harness(quietReceiver(), configuration, true);
  harness.pathMonitor->setStatus(CastNetworkPathStatus::unsatisfied);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return harness.recorded.traceEnds() >= 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "max_attempts_reached"}, {"attempts", "40"}}));
  EXPECT_EQ(harness.recorded.metricsNamed("cast.session.reconnect.network_wait_timeout").size(), 40u);
  // Finished network waits must not pile up handles. After forty waits the tracked count stays at
  // three or fewer.
  EXPECT_LE(harness.runtime->trackedTaskCount(), 3u) << "a handle per finished network wait is kept";
}

}  // namespace
}  // namespace beamwright
