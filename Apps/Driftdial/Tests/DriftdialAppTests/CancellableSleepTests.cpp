/*
 * Tests for driftdial::cancellableSleep, run through a coroutine that stores the awaited bool:
 * true when the duration ran out, false when the token was cancelled. SetUp makes sure a Qt
 * application exists, because these results arrive while waitUntil or processEvents runs.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>

#include "Driftdial/Support/CancellableSleep.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using platform::CancelToken;
using platform::testing::waitUntil;

// QCoro tasks start at once and run until their first suspension, so result stays empty until the
// sleep ends. The caller's optional must outlive the task.
QCoro::Task<> sleepInto(std::optional<bool>& result, std::chrono::nanoseconds duration,
                        std::shared_ptr<CancelToken> token) {
  result = co_await driftdial::cancellableSleep(duration, std::move(token));
}

class CancellableSleepTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }
};

TEST_F(CancellableSleepTest, runsOutWhenNotCancelled) {
  std::optional<bool> result;
  sleepInto(result, 20ms, CancelToken::make());
  // Even a 20 ms sleep never finishes inside the call that starts it.
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
}

TEST_F(CancellableSleepTest, cancellationWakesALongSleepAtOnce) {
  auto token = CancelToken::make();
  std::optional<bool> result;
  sleepInto(result, 1h, token);
  QElapsedTimer elapsed;
  elapsed.start();
  token->cancel();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5s));
  EXPECT_FALSE(*result);
  // The 5000 ms bound matches the waitUntil limit above; a sleep that ignored the cancel would run
  // for an hour.
  EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST_F(CancellableSleepTest, alreadyCancelledTokenDoesNotSleep) {
  auto token = CancelToken::make();
  token->cancel();
  std::optional<bool> result;
  // The token is already cancelled, so the result is set before sleepInto returns.
  sleepInto(result, 1h, token);
  ASSERT_TRUE(result.has_value()) << "returns without going through the event loop";
  EXPECT_FALSE(*result);
}

TEST_F(CancellableSleepTest, saturatesHugeDurations) {
  auto token = CancelToken::make();
  std::optional<bool> result;
  // nanoseconds::max() has to be clamped when it becomes a timer interval. If it wrapped to a
  // small or negative value, the timer would fire on the first processEvents.
  sleepInto(result, std::chrono::nanoseconds::max(), token);
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.has_value()) << "a wrapped duration would fire at once";
  token->cancel();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
}

}  // namespace
