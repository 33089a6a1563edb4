/*
 * Exercises the coroutine helpers through one instrumented coroutine, `branch`: `TaskHandle`
 * spawn, cancel and wait, `raceFirst`, the saturating sleep deadline and `withTimeout`. Each
 * `branch` writes to a `Probe` on the test's stack, recording whether it ended and whether that
 * end was a cancellation. Every test drives its own `io_context` through `runAwaitable` or
 * `runUntil`, so all coroutines run on the test thread. Each test runs its context until the
 * branches writing to its probes have finished.
 */
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastTimeout.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include "Support/AsyncTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace beamwright {
namespace {

namespace task_handle_tests {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::runAwaitable;
using testing::runUntil;

// A sleep of the largest count never ends by itself, so a branch given it can only end through
// cancellation. The saturation test below shows it maps to the clock's maximum.
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();

struct Probe {
  bool cancelled = false;
  bool ended = false;
};

// Sleeps `nanoseconds`, then returns `value` or throws; records cancellation and its end.
asio::awaitable<int> branch(std::uint64_t nanoseconds, int value, bool fail, Probe& probe) {
  try {
    co_await sleepNanoseconds(nanoseconds);
  } catch (...) {
    // Recorded before the rethrow, so a branch stopped by a race or a timeout reads as cancelled.
    // A branch failing after its sleep leaves `cancelled` false.
    probe.cancelled = isCancellation(std::current_exception());
    probe.ended = true;
    throw;
  }
  probe.ended = true;
  if (fail) {
    throw std::runtime_error("branch failed");
  }
  co_return value;
}

TEST(TaskHandle, cancelReachesTheTaskAndWaitReturnsAfterItEnded) {
  asio::io_context io;
  Probe probe;
  bool reported = false;
  auto task = TaskHandle::spawn(
      io.get_executor(),
      [](Probe& probe) -> asio::awaitable<void> { co_await branch(forever, 0, false, probe); }(probe), "sleeper",
      [&](std::exception_ptr) { reported = true; });
  // Polling runs the task up to its endless sleep, so `cancel` reaches a suspended coroutine
  // rather than one not yet started.
  io.poll();
  EXPECT_FALSE(task.isFinished());
  task.cancel();
  runAwaitable(io, task.wait());
  EXPECT_TRUE(task.isFinished());
  EXPECT_TRUE(probe.cancelled);
  EXPECT_FALSE(reported) << "a cancellation is not a failure";
}

TEST(TaskHandle, failureGoesToTheErrorHandler) {
  asio::io_context io;
  std::exception_ptr reported;
  auto task = TaskHandle::spawn(
      io.get_executor(),
      []() -> asio::awaitable<void> {
        // The `co_return` makes the lambda a coroutine, so the throw happens when the task first
        // runs, not at the call.
        throw std::runtime_error("boom");
        co_return;
      }(),
      "thrower", [&](std::exception_ptr error) { reported = error; });
  ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
  ASSERT_TRUE(reported);
  EXPECT_THROW(std::rethrow_exception(reported), std::runtime_error);
  task.cancel();  // after the end: harmless
  io.poll();
}

struct RaceCase {
  const char* name;
  std::uint64_t firstNanoseconds;
  bool firstFails;
  std::uint64_t secondNanoseconds;
  bool secondFails;
  int expected;  // 0 = the race throws
};

// Lets gtest print the case name, instead of the struct's bytes, in failure messages.
void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class RaceFirstTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceFirstTest, firstToFinishDecidesAndTheLoserIsCancelled) {
  const auto& c = GetParam();
  asio::io_context io;
  Probe first;
  Probe second;
  auto race = raceFirst(branch(c.firstNanoseconds, 1, c.firstFails, first),
                        branch(c.secondNanoseconds, 2, c.secondFails, second));
  if (c.expected == 0) {
    EXPECT_THROW(runAwaitable(io, std::move(race)), std::runtime_error);
  } else {
    EXPECT_EQ(runAwaitable(io, std::move(race)), c.expected);
  }
  // raceFirst returns only after the loser ended, cancelled.
  EXPECT_TRUE(first.ended);
  EXPECT_TRUE(second.ended);
  // The slower branch is the loser. No case gives both branches the same time.
  auto& loser = (c.firstNanoseconds < c.secondNanoseconds) ? second : first;
  EXPECT_TRUE(loser.cancelled);
}

// Each case pits a branch ending at once or within 1 ms against one that never ends, so the winner
// is fixed. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Outcomes, RaceFirstTest,
                         ::testing::Values(RaceCase{"fastValueWins", 0, false, forever, false, 1},
                                           RaceCase{"fastValueWinsAsSecond", forever, false, 1'000'000, false, 2},
                                           RaceCase{"fastFailureWinsOverSlowValue", 1'000'000, true, forever, false, 0},
                                           RaceCase{"fastFailureAsSecondWins", forever, false, 0, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceFirst, cancellingTheCallerCancelsBothBranches) {
  asio::io_context io;
  Probe first;
  Probe second;
  // The race runs inside a spawned task, so cancelling the task must pass through `raceFirst` to
  // both branches while they are still sleeping.
  auto task = TaskHandle::spawn(io.get_executor(), [](Probe& a, Probe& b) -> asio::awaitable<void> {
    // Named: g++ 12 co_await trap, see RaceFirst.hpp.
    auto race = raceFirst(branch(forever, 1, false, a), branch(forever, 2, false, b));
    co_await std::move(race);
  }(first, second));
  io.poll();
  task.cancel();
  ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
  EXPECT_TRUE(first.cancelled);
  EXPECT_TRUE(second.cancelled);
}

TEST(TaskSleep, deadlineSaturatesInsteadOfWrapping) {
  const auto now = std::chrono::steady_clock::now();
  const auto max = std::chrono::steady_clock::time_point::max();
  // Adding the largest count, or the `int64` maximum, to now would overflow the clock's count, so
  // the deadline clamps to `max`.
  EXPECT_EQ(saturatingDeadline(now, forever), max);
  EXPECT_EQ(saturatingDeadline(now, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())), max);
  // 5 ns before `max` plus 5 ns lands exactly on `max`, with no wrap.
  EXPECT_EQ(saturatingDeadline(max - 5ns, 5), max);
  EXPECT_EQ(saturatingDeadline(now, 1500), now + 1500ns);
  EXPECT_EQ(saturatingDeadline(now, 0), now);
}

TEST(TaskSleep, longestSleepStillWaitsAfterAShortOneEnds) {
  asio::io_context io;
  Probe longest;
  Probe shortest;
  // The result 2 shows the endless sleep did not end when the 2 ms one did. `longest.cancelled`
  // shows it ended only through the race's cancellation.
  EXPECT_EQ(runAwaitable(io, raceFirst(branch(forever, 1, false, longest), branch(2'000'000, 2, false, shortest))), 2);
  EXPECT_TRUE(longest.cancelled);
}

TEST(CastTimeout, slowStepTimesOutWithItsOperationAndIsCancelled) {
  asio::io_context io;
  Probe slow;
  try {
    // A 0.002 limit against an endless step: the timeout error carries the operation name passed
    // here, and the step is cancelled.
    runAwaitable(io, withTimeout(branch(forever, 1, false, slow), 0.002, "connect cast transport"));
    FAIL() << "the step cannot finish";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::timeout("connect cast transport"));
  }
  EXPECT_TRUE(slow.cancelled);

  Probe quick;
  // A step that finishes well inside its limit returns its own value unchanged.
  EXPECT_EQ(runAwaitable(io, withTimeout(branch(0, 7, false, quick), 10, "cast request reply")), 7);
  Probe failing;
  EXPECT_THROW(runAwaitable(io, withTimeout(branch(0, 7, true, failing), 10, "cast request reply")), std::runtime_error)
      << "a step failing first fails with its own error";
  Probe unlimited;
  // A limit of zero applies no limit, so the 1 ms branch still returns 8.
  EXPECT_EQ(runAwaitable(io, withTimeout(branch(1'000'000, 8, false, unlimited), 0, "no limit")), 8);
}

}  // namespace task_handle_tests
}  // namespace
}  // namespace beamwright
