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
  for (int round = 0; round < 10; ++round) {
    harness.io.restart();
    harness.io.poll();
  }
}

// An operation started without waiting for it; done() once it ended, error() its failure.
class Started {
 public:
  Started(SessionHarness& harness, boost::asio::awaitable<void> operation) {
    boost::asio::co_spawn(harness.io, std::move(operation), [state = state_](std::exception_ptr error) {
      state->done = true;
      state->error = error;
    });
  }
  bool done() const { return state_->done; }
  // The CastError it failed with; absent when it succeeded (any other failure fails the test).
  std::optional<CastError> castError() const {
    if (!state_->error) return std::nullopt;
    try {
      std::rethrow_exception(state_->error);
    } catch (const CastError& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "not a CastError: " << other.what();
    }
    return CastError::disconnected();
  }

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool isReceiverGetStatus(const Entry& entry, int connection) {
  return entry.connection == connection && entry.namespace_ == CastNamespace::receiver().rawValue() &&
         entry.payloadUTF8.find("GET_STATUS") != std::string::npos;
}

std::size_t connectionsOpened(const SessionHarness& harness) {
  const auto entries = harness.receiver->entries();
  return std::count_if(entries.begin(), entries.end(), [](const Entry& entry) { return entry.event == "connected"; });
}

TEST(CastSessionConcurrency, connectDuringARecoveryBackOffEndsTheRecoveryAndKeepsItsChannelHeard) {
  auto options = quietReceiver();
  options.refuseFirst = 1;  // the recovery's first attempt
  auto configuration = quickConfiguration();
  configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(30, 0, std::nullopt, false, std::nullopt);
  SessionHarness harness(options, configuration);
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(
      runUntil(harness.io, [&] { return !harness.recorded.metricsNamed("cast.session.reconnect.delay").empty(); }));

  harness.connect();
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRecoveryTask(); }))
      << "the recovery would replace the caller's channel after its back-off";
  ASSERT_TRUE(runUntil(harness.io, [&] { return harness.recorded.traceEnds() == 1; }));
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}, {"attempts", "1"}}));
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  EXPECT_TRUE(harness.runtime->isInboundLoopRunning());
  harness.expectDelivery();
  EXPECT_EQ(connectionsOpened(harness), 1u) << "only the caller's connection was opened";
}

TEST(CastSessionConcurrency, connectWhoseChannelDropsDuringTheBootstrapFailsAndLeavesNoRecovery) {
  for (const bool closeNotify : {true, false}) {
    SCOPED_TRACE(closeNotify ? "close_notify" : "no close_notify");
    auto options = quietReceiver();
    (closeNotify ? options.closeAfter : options.dropAfter) = 1;  // after the CONNECT
    SessionHarness harness(options);
    EXPECT_THROW(harness.connect(), CastError);
    EXPECT_FALSE(harness.runtime->hasRecoveryTask()) << "a failed connect schedules no recovery";
    ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRunningTasks(); }))
        << "a task of the failed connect runs on";
    EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::disconnected());
    settle(harness);
    ASSERT_FALSE(harness.events->items().empty());
    EXPECT_EQ(harness.events->items().back().reason(), Reason::networkError);
    EXPECT_EQ(connectionsOpened(harness), 1u);
  }
}

TEST(CastSessionConcurrency, reconnectDuringARecoveryBootstrapEndsThatBootstrapAndKeepsTheNewChannel) {
  auto options = quietReceiver();
  options.muteConnections = {2};  // the recovery's channel: its GET_STATUS is never answered
  auto configuration = quickConfiguration();
  configuration.commandTimeout = 4;
  SessionHarness harness(options, configuration);
  harness.connect();
  harness.runtime->scheduleRecoveryIfNeeded(Reason::networkError);
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 2); }));

  runAwaitable(harness.io, harness.session->reconnect());
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRecoveryTask(); }))
      << "the cancelled run waits for its bootstrap's time-out";
  EXPECT_EQ(harness.recorded.lastTraceEnd(), (Attributes{{"outcome", "cancelled"}}));
  EXPECT_EQ(harness.runtime->dispatcher()->pendingReplyCount(), 0u);
  harness.expectDelivery();
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  settle(harness);
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected, EventCase::reconnected,
                                               EventCase::reconnected}));
}

TEST(CastSessionConcurrency, overlappingConnectsShareOneChannelAndOneOutcome) {
  SessionHarness harness;
  Started first(harness, harness.session->connect());
  Started second(harness, harness.session->connect());
  ASSERT_TRUE(runUntil(
      harness.io, [&] { return first.done() && second.done(); }, std::chrono::seconds(20)));
  EXPECT_EQ(first.castError(), std::nullopt);
  EXPECT_EQ(second.castError(), std::nullopt);
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected}));
  EXPECT_EQ(connectionsOpened(harness), 1u);
  harness.expectDelivery();

  // A connect that fails fails both callers alike.
  auto refusing = quietReceiver();
  refusing.refuseFirst = 1;
  SessionHarness refused(refusing);
  Started a(refused, refused.session->connect());
  Started b(refused, refused.session->connect());
  ASSERT_TRUE(runUntil(
      refused.io, [&] { return a.done() && b.done(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(a.castError().has_value());
  EXPECT_EQ(a.castError(), b.castError());
  settle(refused);
  EXPECT_EQ(refused.eventKinds(), (std::vector{EventCase::error}));
}

TEST(CastSessionConcurrency, requestedDisconnectDuringTheBootstrapHasTheLastWord) {
  auto options = quietReceiver();
  options.muteConnections = {1};
  SessionHarness harness(options);
  Started connecting(harness, harness.session->connect());
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 1); }));

  runAwaitable(harness.io, harness.session->disconnect(Reason::requested));
  ASSERT_TRUE(runUntil(harness.io, [&] { return connecting.done(); }));
  EXPECT_EQ(connecting.castError(), CastError::disconnected());
  ASSERT_TRUE(runUntil(harness.io, [&] { return !harness.runtime->hasRunningTasks(); }));
  settle(harness);
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::disconnected}));
  EXPECT_EQ(harness.events->items().back().reason(), Reason::requested);
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::disconnected());
}

TEST(CastSessionConcurrency, connectAbandonedByAReconnectReportsNothingAndLeavesTheNewChannelAlone) {
  auto options = quietReceiver();
  options.muteConnections = {1};
  auto configuration = quickConfiguration();
  configuration.commandTimeout = 4;
  SessionHarness harness(options, configuration);
  Started connecting(harness, harness.session->connect());
  ASSERT_TRUE(harness.runUntilFrame([](const Entry& entry) { return isReceiverGetStatus(entry, 1); }));

  runAwaitable(harness.io, harness.session->reconnect());
  ASSERT_TRUE(runUntil(harness.io, [&] { return connecting.done(); }))
      << "the abandoned bootstrap waits for its time-out";
  EXPECT_EQ(connecting.castError(), CastError::disconnected());
  settle(harness);
  EXPECT_EQ(harness.eventKinds(), (std::vector{EventCase::connected, EventCase::reconnected}));
  EXPECT_EQ(harness.runtime->connection()->state(), CastSession::ConnectionState::connected());
  harness.expectDelivery();
}

}  // namespace
}  // namespace beamwright
