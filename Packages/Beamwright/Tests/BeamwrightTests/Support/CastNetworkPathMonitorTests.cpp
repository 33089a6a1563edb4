/*
 * Tests the path status text round trip, the fake monitor's waiting rules, and the system
 * monitor's interface evaluation and live netlink behaviour. waitForReachable answers true once a
 * satisfied status is current or reported, and false on timeout or cancellation. Each wait test
 * checks through subscriberCount that a finished wait leaves no subscription behind.
 */
#include "Beamwright/Internal/Support/CastSystemNetworkPathMonitor.hpp"
#include "Beamwright/Internal/Support/Testing/FakeCastNetworkPathMonitor.hpp"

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

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeCastNetworkPathMonitor;
using testing::runAwaitable;
using testing::runUntil;
using Status = CastNetworkPathStatus;

TEST(CastNetworkPathStatus, rawValuesRoundTripAndOtherTextIsAbsent) {
  for (auto status : {Status::satisfied, Status::unsatisfied, Status::requiresConnection, Status::unknown}) {
    EXPECT_EQ(castNetworkPathStatus(rawValue(status)), status);
  }
  EXPECT_EQ(rawValue(Status::requiresConnection), "requiresConnection");
  // Matching is case-sensitive, so only the exact raw value parses.
  EXPECT_EQ(castNetworkPathStatus("Satisfied"), std::nullopt);
}

TEST(CastNetworkPathMonitor, satisfiedPathAnswersAtOnceWhateverTheTimeout) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  EXPECT_EQ(runAwaitable(io, monitor.status()), Status::unknown) << "before the first report";
  monitor.setStatus(Status::satisfied);
  // No timeout, zero, negative, tiny and NaN timeouts all answer true; the 1 s deadline would fail
  // a wait that blocked for a report instead.
  for (std::optional<double> timeout : std::initializer_list<std::optional<double>>{
           std::nullopt, 0.0, -1.0, 0.001, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(runAwaitable(io, monitor.waitForReachable(timeout), 1s));
  }
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

TEST(CastNetworkPathMonitor, waitTimesOutWhenNoSatisfiedReportComes) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  monitor.setStatus(Status::unsatisfied);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(runAwaitable(io, monitor.waitForReachable(0.05)));
  // The timeout is in seconds, so the false answer may come no sooner than 50 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(monitor.subscriberCount(), 0U) << "the finished wait unsubscribed";
}

TEST(CastNetworkPathMonitor, waitWithoutLimitIgnoresOtherReportsUntilSatisfied) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  std::optional<bool> result;
  asio::co_spawn(io, monitor.waitForReachable(std::nullopt), [&](std::exception_ptr, bool value) { result = value; });
  // poll runs the new task up to its first suspension, so the wait has subscribed before the count
  // check and the reports below.
  io.poll();
  ASSERT_EQ(monitor.subscriberCount(), 1U);
  for (auto status : {Status::unsatisfied, Status::requiresConnection, Status::unknown}) {
    monitor.setStatus(status);
    io.poll();
    EXPECT_FALSE(result.has_value()) << rawValue(status);
  }
  monitor.setStatus(Status::satisfied);
  ASSERT_TRUE(runUntil(io, [&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

TEST(CastNetworkPathMonitor, repeatedReportsReachEverySubscriberEachTime) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  auto first = monitor.updates();
  auto second = monitor.updates();
  monitor.setStatus(Status::unsatisfied);
  // Two identical reports in a row both arrive, because nothing collapses repeats and each stream
  // keeps them until they are read.
  monitor.setStatus(Status::unsatisfied);
  for (auto* stream : {&first, &second}) {
    EXPECT_EQ(runAwaitable(io, stream->next()), Status::unsatisfied);
    EXPECT_EQ(runAwaitable(io, stream->next()), Status::unsatisfied);
  }
}

TEST(CastNetworkPathMonitor, cancelledWaitAnswersFalseAndUnsubscribes) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  std::optional<bool> result;
  auto task = TaskHandle::spawn(
      io.get_executor(), [](FakeCastNetworkPathMonitor& monitor, std::optional<bool>& result) -> asio::awaitable<void> {
        result = co_await monitor.waitForReachable(std::nullopt);
      }(monitor, result));
  io.poll();
  ASSERT_EQ(monitor.subscriberCount(), 1U);
  task.cancel();
  ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
  // The cancelled wait returns false instead of throwing, so the coroutine still assigns its
  // result.
  EXPECT_EQ(result, false);
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

TEST(CastSystemNetworkPathMonitor, satisfiedNeedsARunningNonLoopbackAddress) {
  using Address = CastSystemNetworkPathMonitor::InterfaceAddress;
  const Address loopback{"lo", true, true, AF_INET, false};
  const Address ethernet{"eth0", true, false, AF_INET, false};
  const Address down{"eth0", false, false, AF_INET, false};
  const Address linkLocal6{"eth0", true, false, AF_INET6, true};
  const Address global6{"eth0", true, false, AF_INET6, false};
  // Loopback, a down interface and an IPv6 link-local address do not count, alone or together. One
  // running IPv4 ethernet address or one global IPv6 address is enough.
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({}), Status::unsatisfied);
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({loopback, down, linkLocal6}), Status::unsatisfied);
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({loopback, ethernet}), Status::satisfied);
  EXPECT_EQ(CastSystemNetworkPathMonitor::evaluate({linkLocal6, global6}), Status::satisfied);
}

// Runs the real monitor in a network namespace of its own (this thread only),
// then brings up a veth interface there: the netlink notification must turn
// the path satisfied.
TEST(CastSystemNetworkPathMonitor, interfaceComingUpSatisfiesThePath) {
  std::string skipReason;
  std::optional<Status> firstStatus;
  std::optional<bool> reachable;
  // unshare moves only the calling thread into the new namespace, so the monitor runs on a thread
  // of its own that ends before the test does.
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipReason = "needs CAP_SYS_ADMIN for a private network namespace";
      return;
    }
    asio::io_context io;
    auto monitor = CastSystemNetworkPathMonitor::start(io.get_executor());
    // If no first status arrives, the worker returns without a skip reason, leaving firstStatus
    // empty so the expectation below fails.
    if (!runUntil(io, [&] { return monitor->currentStatus() != Status::unknown; })) {
      return;
    }
    firstStatus = monitor->currentStatus();
    std::optional<bool> result;
    // The wait starts before the interface comes up, so that only the change notification, not the
    // initial status, can satisfy it.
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
    // The monitor is released and its shutdown work is run while the io_context still exists.
    monitor.reset();
    io.poll();
  });
  worker.join();
  if (!skipReason.empty()) {
    // The skip is reported from the test body after join, where it also returns before the
    // expectations below.
    GTEST_SKIP() << skipReason;
  }
  EXPECT_EQ(firstStatus, Status::unsatisfied) << "a fresh namespace has only a loopback interface";
  EXPECT_EQ(reachable, true);
}

}  // namespace
}  // namespace beamwright
