/*
 * Runs the fake path monitor's status and waiting checks under the status feed's own suite names.
 * Raw values round trip, and a satisfied path answers every timeout at once. Waits time out, or
 * keep waiting through non-satisfied reports; every subscriber gets each report; and cancellation
 * answers false. Each wait check also confirms that the subscriber count returns to zero.
 */
#include "Beamwright/Internal/Support/CastNetworkPathStatusFeed.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Support/Testing/FakeCastNetworkPathMonitor.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace beamwright {
namespace {

namespace cast_network_path_status_feed_tests {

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
  EXPECT_EQ(castNetworkPathStatus("Satisfied"), std::nullopt);
}

TEST(CastNetworkPathStatusFeed, satisfiedPathAnswersAtOnceWhateverTheTimeout) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  // Before any setStatus call, the fake reports unknown.
  EXPECT_EQ(runAwaitable(io, monitor.status()), Status::unknown) << "before the first report";
  monitor.setStatus(Status::satisfied);
  for (std::optional<double> timeout : std::initializer_list<std::optional<double>>{
           std::nullopt, 0.0, -1.0, 0.001, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(runAwaitable(io, monitor.waitForReachable(timeout), 1s));
  }
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

TEST(CastNetworkPathStatusFeed, waitTimesOutWhenNoSatisfiedReportComes) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  monitor.setStatus(Status::unsatisfied);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(runAwaitable(io, monitor.waitForReachable(0.05)));
  // The timeout argument is in seconds, so 0.05 must take at least 50 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(monitor.subscriberCount(), 0U) << "the finished wait unsubscribed";
}

TEST(CastNetworkPathStatusFeed, waitWithoutLimitIgnoresOtherReportsUntilSatisfied) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  std::optional<bool> result;
  asio::co_spawn(io, monitor.waitForReachable(std::nullopt), [&](std::exception_ptr, bool value) { result = value; });
  // The poll lets the spawned wait subscribe before any report is sent.
  io.poll();
  ASSERT_EQ(monitor.subscriberCount(), 1U);
  for (auto status : {Status::unsatisfied, Status::requiresConnection, Status::unknown}) {
    monitor.setStatus(status);
    // Each poll delivers one report, and the wait must stay pending through all three.
    io.poll();
    EXPECT_FALSE(result.has_value()) << rawValue(status);
  }
  monitor.setStatus(Status::satisfied);
  ASSERT_TRUE(runUntil(io, [&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

TEST(CastNetworkPathStatusFeed, repeatedReportsReachEverySubscriberEachTime) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  auto first = monitor.updates();
  auto second = monitor.updates();
  monitor.setStatus(Status::unsatisfied);
  // Both streams were opened before the reports, so each one buffers both identical values.
  monitor.setStatus(Status::unsatisfied);
  for (auto* stream : {&first, &second}) {
    EXPECT_EQ(runAwaitable(io, stream->next()), Status::unsatisfied);
    EXPECT_EQ(runAwaitable(io, stream->next()), Status::unsatisfied);
  }
}

TEST(CastNetworkPathStatusFeed, cancelledWaitAnswersFalseAndUnsubscribes) {
  asio::io_context io;
  FakeCastNetworkPathMonitor monitor(io.get_executor());
  std::optional<bool> result;
  auto task = TaskHandle::spawn(
      io.get_executor(), [](FakeCastNetworkPathMonitor& monitor, std::optional<bool>& result) -> asio::awaitable<void> {
        result = co_await monitor.waitForReachable(std::nullopt);
      }(monitor, result));
  io.poll();
  ASSERT_EQ(monitor.subscriberCount(), 1U);
  // Cancelling the task ends the wait with false, and the count shows that the subscription was
  // removed on the way out.
  task.cancel();
  ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
  EXPECT_EQ(result, false);
  EXPECT_EQ(monitor.subscriberCount(), 0U);
}

}  // namespace cast_network_path_status_feed_tests
}  // namespace
}  // namespace beamwright
