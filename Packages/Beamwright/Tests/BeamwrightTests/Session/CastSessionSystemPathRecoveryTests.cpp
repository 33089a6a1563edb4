// A recovery that waits for the network under the real path monitor. The
// monitor counts loopback as no network, so the test runs in a network
// namespace of its own (this thread only) with the scripted receiver started
// inside it, and gives the namespace a usable interface (a veth pair) while
// the recovery waits.

#include "Beamwright/Internal/Support/CastSystemNetworkPathMonitor.hpp"
#include "Session/SessionTestHarness.hpp"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace beamwright {
namespace {

using testing::quickConfiguration;
using testing::quietReceiver;
using testing::runAwaitable;
using testing::runUntil;
using testing::ScriptedCastReceiver;
using EventCase = CastSession::ConnectionEvent::Case;
using Reason = CastSession::DisconnectReason;

// The body runs on a worker thread because unshare(CLONE_NEWNET) moves only the calling thread
// into a new namespace. The main thread stays in the host namespace.
TEST(CastSessionSystemPathRecovery, recoveryWaitingForTheNetworkReconnectsOnceAnInterfaceComesUp) {
  std::string skipReason;
  std::thread worker([&] {
    // Each missing prerequisite sets skipReason and returns, so the test is skipped instead of
    // failing.
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
      skipReason = "the ip command is missing";
      return;
    }
    // Without the needed privilege the private namespace cannot be made; this becomes a skip.
    if (::unshare(CLONE_NEWNET) != 0) {
      skipReason = "needs CAP_SYS_ADMIN for a private network namespace";
      return;
    }
    // Children forked from this thread (ip, the receiver) share its namespace.
    if (std::system("ip link set lo up") != 0) {
      skipReason = "cannot bring up loopback in a private network namespace";
      return;
    }
    // The io_context, receiver and transport are all made after unshare, so their sockets belong
    // to the private namespace.
    boost::asio::io_context io;
    const auto executor = io.get_executor();
    ScriptedCastReceiver receiver(quietReceiver());
    auto configuration = quickConfiguration();
    configuration.reconnectPolicy = CastSession::ReconnectPolicy::fixed(0.05, 0, std::nullopt, true, std::nullopt);
    testing::RecordingObservability recorded;
    auto transport = std::make_shared<NWTLSCastV2Transport>(executor, receiver.device());
    CastSessionRuntime::Options options;
    // The real system monitor is used, so the wait depends on the interfaces actually present in
    // this namespace.
    options.networkPathMonitor = CastSystemNetworkPathMonitor::start(executor);
    auto runtime = CastSessionRuntime::create(executor, receiver.device(), CastSessionTransport::of(transport),
                                              configuration, recorded.observability(), std::move(options));
    auto session = std::make_shared<CastSession>(runtime);
    testing::StreamCollector<CastSession::ConnectionEvent> events(io, runtime->connection()->events());

    runAwaitable(io, session->connect(), std::chrono::seconds(15));
    // Reports a network error on the connected session to start recovery.
    runtime->scheduleRecoveryIfNeeded(Reason::networkError);
    // With only loopback up, recovery must first log network_wait_started with status unsatisfied
    // before any reconnect attempt.
    ASSERT_TRUE(runUntil(io, [&] { return recorded.log("network_wait_started") != nullptr; }))
        << "loopback alone counts as a usable path";
    EXPECT_EQ(recorded.log("network_wait_started")->metadata.at("status"), "unsatisfied");

    // Bringing up both ends of a veth pair gives the namespace a non-loopback interface, which
    // should let the monitor report a usable path.
    if (std::system("ip link add castpath0 type veth peer name castpath1 && "
                    "ip addr add 10.78.0.1/24 dev castpath0 && ip link set castpath1 up && "
                    "ip link set castpath0 up") != 0) {
      skipReason = "cannot create a veth pair";
    } else {
      // A trace ending in success after one attempt shows that recovery reconnected on its first
      // try once the wait ended.
      EXPECT_TRUE(runUntil(
          io, [&] { return recorded.traceEnds() >= 1; }, std::chrono::seconds(30)));
      EXPECT_EQ(recorded.lastTraceEnd(),
                (std::map<std::string, std::string>{{"outcome", "success"}, {"attempts", "1"}}));
      EXPECT_TRUE(runUntil(
          io, [&] { return !events.items().empty() && events.items().back().kind() == EventCase::reconnected; }));
      // A GET_STATUS round trip shows the reconnected channel carries replies.
      EXPECT_NO_THROW(runAwaitable(
          io, runtime->dispatcher()->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                                       boost::json::object{{"type", "GET_STATUS"}})));
      // Deleting one end of a veth pair also removes its peer.
      EXPECT_EQ(std::system("ip link del castpath0"), 0);
    }
    runAwaitable(io, session->disconnect(Reason::requested));
    EXPECT_TRUE(runUntil(io, [&] { return !runtime->hasRunningTasks(); }));
    events.stop();
    // restart clears the stopped state left by the earlier runs, so this poll can run the
    // collector's last handlers.
    io.restart();
    io.poll();
  });
  worker.join();
  // The skip is issued on the test's own thread after join, because a skip inside the lambda would
  // only return from the lambda.
  if (!skipReason.empty()) {
    GTEST_SKIP() << skipReason;
  }
}

}  // namespace
}  // namespace beamwright
