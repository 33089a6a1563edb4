#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "Platform/Concurrency/CancellableSleep.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

using platform::CancelToken;
using platform::sleepFor;

namespace {

class CancellableSleepTest : public ::testing::Test {
 protected:
  platform::testing::ApplicationGuard app_;
};

TEST_F(CancellableSleepTest, fullSleepAnswersTrueNoEarlierThanAsked) {
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_TRUE(QCoro::waitFor(sleepFor(std::chrono::milliseconds(40), CancelToken::make())));
  EXPECT_GE(elapsed.elapsed(), 39);
}

TEST_F(CancellableSleepTest, cancelWakesALongSleepAtOnce) {
  // An hour, or (without saturation) a value that would wrap a QTimer's int and fire at once.
  for (auto duration : {std::chrono::milliseconds(std::chrono::hours(1)), std::chrono::milliseconds::max()}) {
    auto token = CancelToken::make();
    bool cancelledByUs = false;
    QTimer::singleShot(20, token.get(), [token, &cancelledByUs] {
      cancelledByUs = true;
      token->cancel();
    });
    EXPECT_FALSE(QCoro::waitFor(sleepFor(duration, token)));
    EXPECT_TRUE(cancelledByUs);
  }
}

TEST_F(CancellableSleepTest, alreadyCancelledTokenReturnsWithoutWaiting) {
  auto token = CancelToken::make();
  token->cancel();
  EXPECT_FALSE(QCoro::waitFor(sleepFor(std::chrono::hours(24), token)));
}

}  // namespace
