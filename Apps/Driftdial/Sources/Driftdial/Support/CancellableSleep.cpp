#include "Driftdial/Support/CancellableSleep.hpp"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <coroutine>
#include <memory>

namespace driftdial {
namespace {

// Timer and cancellation race to resume the coroutine; `finished` lets only
// the first through. The resume is posted, never run inside the timer's or
// the token's signal: resuming ends the sleep's frame, which owns the timer.
struct SleepState {
  QTimer timer;
  std::coroutine_handle<> waiter;
  bool finished = false;
  bool timedOut = false;

  void finish(bool byTimer) {
    if (finished) return;
    finished = true;
    timedOut = byTimer;
    timer.stop();
    QTimer::singleShot(0, [waiter = waiter] { waiter.resume(); });
  }
};

class SleepAwaitable {
 public:
  SleepAwaitable(std::chrono::nanoseconds duration, std::shared_ptr<platform::CancelToken> token)
      : duration_(duration), token_(std::move(token)), state_(std::make_unique<SleepState>()) {}

  bool await_ready() const noexcept { return token_ && token_->isCancelled(); }

  void await_suspend(std::coroutine_handle<> waiter) {
    SleepState* state = state_.get();
    state->waiter = waiter;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration_).count();
    state->timer.setSingleShot(true);
    // The timer is the context of both connections: they end with the sleep.
    QObject::connect(&state->timer, &QTimer::timeout, &state->timer, [state] { state->finish(true); });
    if (token_) {
      QObject::connect(token_.get(), &platform::CancelToken::cancelled, &state->timer,
                       [state] { state->finish(false); });
    }
    state->timer.start(std::chrono::milliseconds(std::clamp<std::chrono::milliseconds::rep>(ms, 0, INT_MAX)));
  }

  bool await_resume() const noexcept { return state_->finished && state_->timedOut; }

 private:
  std::chrono::nanoseconds duration_;
  std::shared_ptr<platform::CancelToken> token_;
  std::unique_ptr<SleepState> state_;  // on the heap: the awaitable is moved into the frame
};

}  // namespace

QCoro::Task<bool> cancellableSleep(std::chrono::nanoseconds duration, std::shared_ptr<platform::CancelToken> token) {
  co_return co_await SleepAwaitable(duration, std::move(token));
}

}  // namespace driftdial
