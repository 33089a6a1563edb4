#include "Platform/Concurrency/CancellableSleep.hpp"

#include <QTimer>
#include <QCoroSignal>

#include <climits>

namespace platform {

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, std::shared_ptr<CancelToken> token) {
  auto cancelled = [&token] { return token && token->isCancelled(); };
  if (cancelled()) co_return false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  if (token) {
    // Waking the timer at once is how cancellation reaches the awaiting coroutine.
    QObject::connect(token.get(), &CancelToken::cancelled, &timer, [&timer] { timer.start(0); });
  }
  constexpr std::chrono::milliseconds kLongestPiece{INT_MAX};
  auto remaining = duration;
  do {
    const auto piece = std::min(remaining, kLongestPiece);
    timer.start(std::max(piece, std::chrono::milliseconds(0)));
    co_await qCoro(&timer, &QTimer::timeout);
    if (cancelled()) co_return false;
    remaining -= piece;
  } while (remaining > std::chrono::milliseconds(0));
  co_return true;
}

}  // namespace platform
