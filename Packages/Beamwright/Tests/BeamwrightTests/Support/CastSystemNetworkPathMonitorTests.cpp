/*
 * Tests the network path monitor two ways. The first calls `evaluate` directly on lists of
 * interface address records. The second runs the live monitor inside a private network namespace,
 * where bringing up a veth pair must move the path from unsatisfied to reachable. The live part
 * runs on a worker thread because `unshare(CLONE_NEWNET)` moves only the calling thread. Results
 * come back through captured optionals and a skip reason that the main thread reads after `join`.
 */
#include "Beamwright/Internal/Support/CastSystemNetworkPathMonitor.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace beamwright {
namespace {

namespace cast_system_network_path_monitor_tests {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::runAwaitable;
using testing::runUntil;
using Status = CastNetworkPathStatus;

TEST(CastSystemNetworkPathMonitor, satisfiedNeedsARunningNonLoopbackAddress) {
  using Address = CastSystemNetworkPathMonitor::InterfaceAddress;
  // Each record differs from `ethernet` in a single field, so each expectation shows which field
  // decides the outcome.
  const Address loopback{"lo", true, true, AF_INET, false};
  const Address ethernet{"eth0", true, false, AF_INET, false};
  const Address down{"eth0", false, false, AF_INET, false};
  const Address linkLocal6{"eth0", true, false, AF_INET6, true};
  const Address global6{"eth0", true, false, AF_INET6, false};
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({}), Status::unsatisfied);
  // The list is not empty, yet none of the three entries counts, so the path stays unsatisfied.
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({loopback, down, linkLocal6}), Status::unsatisfied);
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({loopback, ethernet}), Status::satisfied);
  // A global IPv6 address is enough on its own; the link-local entry beside it neither helps nor
  // hurts.
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({linkLocal6, global6}), Status::satisfied);
}

// Runs the real monitor in a network namespace of its own (this thread only),
// then brings up a veth interface there: the netlink notification must turn
// the path satisfied.
TEST(CastSystemNetworkPathMonitor, interfaceComingUpSatisfiesThePath) {
  std::string skipReason;
  std::optional<Status> firstStatus;
  std::optional<bool> reachable;
  std::thread worker([&] {
    // Without the capability this records a skip reason instead of failing. `GTEST_SKIP` returns
    // from the function it is written in, so it is issued from the test body after `join`.
    if (::unshare(CLONE_NEWNET) != 0) {
      skipReason = "needs CAP_SYS_ADMIN for a private network namespace";
      return;
    }
    asio::io_context io;
    auto monitor = CastSystemNetworkPathMonitor::start(io.get_executor());
    // Waits for the monitor's first published evaluation. If it never leaves `unknown`,
    // `firstStatus` stays empty and the expectation at the end fails.
    if (!runUntil(io, [&] { return monitor->currentStatus() != Status::unknown; })) {
      return;
    }
    firstStatus = monitor->currentStatus();
    std::optional<bool> result;
    // The wait is started and polled once before the link exists, so the test sees a notification
    // arriving during the wait rather than a status that was already satisfied. The 15 s
    // `runUntil` below gives the wait room to end on its own.
    asio::co_spawn(io, monitor->waitForReachable(10.0), [&](std::exception_ptr, bool value) { result = value; });
    io.poll();
    // Children forked from this thread share its namespace.
    // A veth pair: unlike a dummy device it needs no extra kernel module.
    if (std::system("ip link add castwire0 type veth peer name castwire1 && "
                    "ip addr add 10.77.0.1/24 dev castwire0 && ip link set castwire1 up && "
                    "ip link set castwire0 up") != 0) {
      skipReason = "cannot create a veth pair";
      return;
    }
    runUntil(
        io, [&] { return result.has_value(); }, 15s);
    reachable = result;
    // The monitor is released and its work drained on this thread, inside the namespace, before
    // the thread exits.
    monitor.reset();
    io.poll();
  });
  worker.join();
  if (!skipReason.empty()) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_EQ(firstStatus, Status::unsatisfied) << "a fresh namespace has only a loopback interface";
  EXPECT_EQ(reachable, true);
}

}  // namespace cast_system_network_path_monitor_tests
}  // namespace
}  // namespace beamwright
