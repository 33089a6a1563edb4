#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>
#include <thread>

#include "Driftdial/Support/CancellableSleep.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using driftdial::CancelToken;
using platform::testing::waitUntil;

QCoro::Task<> sleepInto(std::optional<bool>& result, std::chrono::nanoseconds duration, CancelToken token) {
  result = co_await driftdial::cancellableSleep(duration, std::move(token));
}

class CancellableSleepTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::ensureApplication(); }
};

TEST_F(CancellableSleepTest, runsOutWhenNotCancelled) {
  std::optional<bool> result;
  sleepInto(result, 20ms, CancelToken());
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
}

TEST_F(CancellableSleepTest, cancellationWakesALongSleepAtOnce) {
  for (const bool fromOtherThread : {false, true}) {
    SCOPED_TRACE(fromOtherThread);
    CancelToken token;
    std::optional<bool> result;
    sleepInto(result, 1h, token);
    QElapsedTimer elapsed;
    elapsed.start();
    if (fromOtherThread) {
      std::thread([token]() mutable { token.cancel(); }).join();
    } else {
      token.cancel();
    }
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_FALSE(*result);
    EXPECT_LT(elapsed.elapsed(), 5000);
  }
}

TEST_F(CancellableSleepTest, alreadyCancelledTokenDoesNotSleep) {
  CancelToken token;
  token.cancel();
  std::optional<bool> result;
  sleepInto(result, 1h, token);
  ASSERT_TRUE(result.has_value()) << "returns without going through the event loop";
  EXPECT_FALSE(*result);
}

TEST_F(CancellableSleepTest, saturatesHugeDurations) {
  CancelToken token;
  std::optional<bool> result;
  sleepInto(result, std::chrono::nanoseconds::max(), token);
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.has_value()) << "a wrapped duration would fire at once";
  token.cancel();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
}

}  // namespace
