// The session under overlapping calls: a caller's connect, reconnect or
// disconnect while the session (or another caller) is doing one of them,
// against the scripted receiver.

#include "Session/SessionTestHarness.hpp"

#include <boost/asio/co_spawn.hpp>

namespace beamwright {
namespace {

using testing::quickConfiguration;
using testing::quietReceiver;
using testing::runAwaitable;
using testing::runUntil;
using testing::SessionHarness;
using Entry = testing::ScriptedCastReceiver::Entry;
using EventCase = CastSession::ConnectionEvent::Case;
using Reason = CastSession::DisconnectReason;
using Attributes = std::map<std::string, std::string>;

// Runs the handlers already due, so that collectors hold every event emitted so far.
void settle(SessionHarness& harness) {
  // Ten rounds of restart and poll let handlers that post further handlers run too. poll never
  // blocks, so timers not yet due stay pending. restart is needed because poll leaves the context
  // stopped once it runs out of ready work.
  for (int round = 0; round < 10; ++round) {
    harness.io.restart();
    harness.io.poll();
  }
}

// An operation started without waiting for it; done() once it ended, error() its failure.
class Started {
 public:
  // Delegates to the io_context constructor using the harness's context.
  Started(SessionHarness& harness, boost::asio::awaitable<void> operation)
      : Started(harness.io, std::move(operation)) {}
  // co_spawn starts the operation on io without awaiting it. The completion handler holds its own
  // copy of the shared state, so it writes to state that lives as long as the handler does.
  Started(boost::asio::io_context& io, boost::asio::awaitable<void> operation) {
    boost::asio::co_spawn(io, std::move(operation), [state = state_](std::exception_ptr error) {
      state->done = true;
      state->error = error;
    });
  }
  // True once the completion handler ran, whether the operation returned or threw.
  bool done() const { return state_->done; }
  // The CastError it failed with; absent when it succeeded (any other failure fails the test).
  std::optional<CastError> castError() const {
    if (!state_->error) return std::nullopt;
    try {
      // Rethrowing is the way to inspect what the exception_ptr holds; a CastError is returned by
      // value.
      std::rethrow_exception(state_->error);
    } catch (const CastError& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "not a CastError: " << other.what();
    }
    // Reached only after a non-CastError failure; disconnected is returned just so the function
    // yields a value.
    return CastError::disconnected();
  }

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
  };
  // Shared between this object and the completion handler, so both see the same flags.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Matches a receiver-namespace frame on the given connection number whose payload contains
// GET_STATUS; it is a substring match on the raw payload.
bool isReceiverGetStatus(const Entry& entry, int connection) {
  return entry.connection == connection && entry.namespace_ == CastNamespace::receiver().rawValue() &&
         entry.payloadUTF8.find("GET_STATUS") != std::string::npos;
}

// Counts the connected events in the receiver's log, that is, the number of channels the session
// opened during the test.
std::size_t connectionsOpened(const SessionHarness& harness) {
  const auto entries = harness.receiver->entries();
  return std::count_if(entries.begin(), entries.end(), [](const Entry& entry) { return entry.event == "connected"; });
}

TEST(CastSessionConcurrency, connectDuringARecoveryBackOffEndsTheRecoveryAndKeepsItsChannelHeard) {
  auto options = quietReceiver();
  options.refuseFirst = 1;  // the recovery's first attempt
  auto configuration = quickConfiguration();
  // A fixed 30-unit delay keeps the recovery waiting in its back-off while the test connects.
  configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(30, 0, std::nullopt, false, std::nullopt);
  SessionHarness harness(options, configuration);
  // Starts a recovery as if the network had failed; the wait below ends once it records its
  // reconnect delay.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return !harness.recorded.metricsNamed("cast.session.reconnect.delay").empty(); }));

  // The caller's connect must end the waiting recovery rather than queue behind it.
  harness.connect();
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRecoveryTask(); }))
      << "the recovery would replace the caller's channel after its back-off";
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() == 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}, {"attempts", "1"}}));
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  // The inbound loop must still be reading the caller's channel after the recovery is torn down.
  EXPECT_TRUE(harness.runtime->isInboundLoopRunning());
  harness.expectDelivery();
  EXPECT_EQ(connectionsOpened(harness), 1u) << "only the caller's connection was opened";
}

// The order of calls in which a reconnect overtakes a connect that still waits for a recovery
// to stop: the reconnect owns the channel, and the older connect leaves it alone.
TEST(CastSessionConcurrency, reconnectOvertakingAConnectThatWaitsForARecoveryKeepsTheChannel) {
  auto options = quietReceiver();
  options.refuseFirst = 1;  // the recovery's first attempt
  auto configuration = quickConfiguration();
  // A heartbeat interval is set, and the test expects the heartbeat task to be running on the
  // reconnect's channel at the end.
  configuration.heartbeatInterval = 5;
  configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(30, 0, std::nullopt, false, std::nullopt);
  SessionHarness harness(options, configuration);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return !harness.recorded.metricsNamed("cast.session.reconnect.delay").empty(); }));
  // Settling first makes before count every event the recovery already emitted, so only events
  // from the two calls are compared.
  settle(harness);
  const auto before = harness.events->size();

  Started connecting(harness, harness.session->connect());      // ends the recovery, waits for it to stop
  Started reconnecting(harness, harness.session->reconnect());  // meanwhile takes the channel
  // The cap is raised to 20 seconds because the connect first waits for the recovery to stop.
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return connecting.done() && reconnecting.done(); }, std::chrono::seconds(20)));
  EXPECT_EQ(connecting.castError(), CastError::disconnected());
  EXPECT_EQ(reconnecting.castError(), std::nullopt);
  settle(harness);
  const auto events = harness.events->items();
  // Only events from index before onward are compared, so the recovery's own events are excluded.
  EXPECT_EQ(std::vector(events.begin() + before, events.end()),
            (std::vector{CastSession::ConnectionEvent::reconnected()}))
      << "the overtaken connect reported something";
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  EXPECT_TRUE(harness.runtime->hasHeartbeatTask());
  EXPECT_FALSE(harness.runtime->hasRecoveryTask());
  harness.expectDelivery();
  EXPECT_EQ(connectionsOpened(harness), 1u) << "one channel: the reconnect's";
}

// The last handle going away ends the session's work, whatever it was doing: a pending connect
// fails with `disconnected` and its channel closes, a connected session closes its channel, and
// nothing is left that holds the runtime.
TEST(CastSessionConcurrency, droppingTheSessionEndsItsWorkAndClosesItsChannel) {
  // Runs twice: once dropping the session while the connect still waits for its answer, and once
  // after the connect succeeded.
  for (const bool connectPending : {true, false}) {
    SCOPED_TRACE(connectPending ? "connect pending" : "connected");
    auto options = quietReceiver();
    options.answerDelayMilliseconds = 300;  // the connect waits that long for its GET_STATUS answer
    testing::ScriptedCastReceiver receiver(options);
    boost::asio::io_context io;
    auto configuration = quickConfiguration();
    configuration.heartbeatInterval = 0.1;  // a runtime left running keeps pinging
    // The session is created with a single shared_ptr, so the reset below drops its last handle.
    auto session = std::make_shared<CastSession>(io.get_executor(), receiver.device(), configuration);
    // A weak_ptr, so that watching the runtime does not keep it alive; expired() later shows
    // nothing else holds it.
    const std::weak_ptr<CastSessionRuntime> runtime = session->runtime();
    Started connecting(io, session->connect());
    // GET_STATUS on connection 1 means the connect reached its bootstrap; with the 300 ms answer
    // delay, it is still pending there.
    ASSERT_TRUE(runUntil(io, [&] {
      const auto frames = receiver.receivedFrames();
      return std::any_of(frames.begin(), frames.end(),
                         [](const Entry& entry) { return isReceiverGetStatus(entry, 1); });
    }));
    // In the connected case, wait out the delayed answer so the connect has finished before the
    // drop.
    if (!connectPending) {
      ASSERT_TRUE(runUntil(io, [&] { return connecting.done(); }));
      ASSERT_EQ(connecting.castError(), std::nullopt);
    }

    // Drops the last handle; the pending connect and all runtime work must then end on their own.
    session.reset();
    ASSERT_TRUE(runUntil(io, [&] { return connecting.done(); }));
    if (connectPending) {
      EXPECT_EQ(connecting.castError(), CastError::disconnected());
    }
    EXPECT_TRUE(runUntil(io, [&] { return runtime.expired(); })) << "the runtime works on without its session";
    // The receiver must log the channel as closed after the session is gone.
    EXPECT_TRUE(receiver.waitFor([](const std::vector<Entry>& entries) {
      return std::any_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.event == "closed"; });
    })) << "the channel stayed open";
    // Runs any handlers still queued before this iteration's io_context goes out of scope.
    io.restart();
    io.poll();
  }
}

TEST(CastSessionConcurrency, connectWhoseChannelDropsDuringTheBootstrapFailsAndLeavesNoRecovery) {
  // Covers both an orderly close and a silent drop of the channel after its first frame.
  for (const bool closeNotify : {true, false}) {
    SCOPED_TRACE(closeNotify ? "close_notify" : "no close_notify");
    auto options = quietReceiver();
    (closeNotify ? options.closeAfter : options.dropAfter) = 1;  // after the CONNECT
    SessionHarness harness(options);
    // connect throws because the channel is gone before its GET_STATUS is answered.
    EXPECT_THROW(harness.connect(), CastError);
    EXPECT_FALSE(harness.runtime->hasRecoveryTask()) << "a failed connect schedules no recovery";
    // Every task started for the failed connect must finish, not just the recovery.
    ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRunningTasks(); }))
        << "a task of the failed connect runs on";
    EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::disconnected());
    settle(harness);
    ASSERT_FALSE(harness.events->items().empty());
    // The last event gives networkError, the cause of the failed connect.
    EXPECT_EQ(harness.events->items().back().reason(), Reason::networkError);
    // No retry took place: only one channel was opened.
    EXPECT_EQ(connectionsOpened(harness), 1u);
  }
}

TEST(CastSessionConcurrency, reconnectDuringARecoveryBootstrapEndsThatBootstrapAndKeepsTheNewChannel) {
  auto options = quietReceiver();
  options.muteConnections = {2};  // the recovery's channel: its GET_STATUS is never answered
  auto configuration = quickConfiguration();
  // The 4-unit command timeout bounds how long the stalled GET_STATUS on connection 2 can wait.
  configuration.commandTimeout = 4;
  SessionHarness harness(options, configuration);
  harness.connect();
  // Starts a recovery on a connected session; it opens connection 2, and its bootstrap stalls
  // there.
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 2); }));

  // reconnect runs to completion while the recovery is still in its bootstrap.
  runAwaitable(harness.io, harness.session->reconnect());
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRecoveryTask(); }))
      << "the cancelled run waits for its bootstrap's time-out";
  // The trace holds exactly the outcome attribute; unlike a cancel during back-off, no attempts
  // count is recorded.
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}}));
  // No reply is left waiting from the abandoned GET_STATUS.
  EXPECT_EQ(harness.runtime->dispatcher()->pendingReplyCount(), 0u);
  harness.expectDelivery();
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  settle(harness);
  // After the recovery's disconnect come two reconnected events and no error.
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected, EventCase::reconnected,
                                               EventCase::reconnected}));
}

TEST(CastSessionConcurrency, overlappingConnectsShareOneChannelAndOneOutcome) {
  SessionHarness harness;
  // Both connects are spawned before io runs, so the second starts while the first is still in
  // progress.
  Started first(harness, harness.session->connect());
  Started second(harness, harness.session->connect());
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return first.done() && second.done(); }, std::chrono::seconds(20)));
  EXPECT_EQ(first.castError(), std::nullopt);
  EXPECT_EQ(second.castError(), std::nullopt);
  // A single connected event: the second caller shares the first connect instead of emitting its
  // own.
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected}));
  EXPECT_EQ(connectionsOpened(harness), 1u);
  harness.expectDelivery();

  // A connect that fails fails both callers alike.
  auto refusing = quietReceiver();
  // The only connection attempt is refused, so the shared connect fails.
  refusing.refuseFirst = 1;
  SessionHarness refused(refusing);
  Started a(refused, refused.session->connect());
  Started b(refused, refused.session->connect());
  ASSERT_TRUE(runUntil(
      refused.io, [&] { return a.done() && b.done(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(a.castError().has_value());
  EXPECT_EQ(a.castError(), b.castError());
  settle(refused);
  // One error event is reported for both callers.
  EXPECT_EQ(refused.eventKinds(), (std::vector{EventCase::error}));
}

TEST(CastSessionConcurrency, requestedDisconnectDuringTheBootstrapHasTheLastWord) {
  auto options = quietReceiver();
  // Connection 1 never answers, so the connect stays in its bootstrap.
  options.muteConnections = {1};
  SessionHarness harness(options);
  Started connecting(harness, harness.session->connect());
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 1); }));

  // The requested disconnect must end the pending connect and decide the final state.
  runAwaitable(harness.io, harness.session->disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return connecting.done(); }));
  EXPECT_EQ(connecting.castError(), CastError::disconnected());
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRunningTasks(); }));
  settle(harness);
  // connected is reported before the unanswered bootstrap ends, so it appears even though the
  // connect fails; the requested disconnect comes last.
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected}));
  EXPECT_EQ(harness.events->items().back().reason(), Reason::requested);
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::disconnected());
}

TEST(CastSessionConcurrency, connectAbandonedByAReconnectReportsNothingAndLeavesTheNewChannelAlone) {
  auto options = quietReceiver();
  // Connection 1 stays silent, so the first connect's bootstrap can only end by time-out or
  // abandonment.
  options.muteConnections = {1};
  auto configuration = quickConfiguration();
  // The 4-unit timeout bounds how long the abandoned bootstrap takes to give up.
  configuration.commandTimeout = 4;
  SessionHarness harness(options, configuration);
  Started connecting(harness, harness.session->connect());
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 1); }));

  // reconnect opens a new channel while the first connect is still in its bootstrap.
  runAwaitable(harness.io, harness.session->reconnect());
  ASSERT_TRUE(runUntil(harness.io, [&] { return connecting.done(); }))
      << "the abandoned bootstrap waits for its time-out";
  EXPECT_EQ(connecting.castError(), CastError::disconnected());
  settle(harness);
  // The abandoned connect adds neither an error nor a disconnected event.
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::reconnected}));
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  harness.expectDelivery();
}

}  // namespace
}  // namespace beamwright
