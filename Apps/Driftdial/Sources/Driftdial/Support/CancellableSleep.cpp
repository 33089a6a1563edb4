#include "Driftdial/Support/CancellableSleep.hpp"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <coroutine>
#include <memory>

namespace driftdial {
namespace {

// Timer and wake-up race to resume the coroutine; `finished` lets only the
// first through. The resume is posted, never run inside the timer's signal:
// resuming ends the sleep's frame, which owns the timer.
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
  SleepAwaitable(std::chrono::nanoseconds duration, CancelToken token)
      : duration_(duration), token_(std::move(token)), state_(std::make_shared<SleepState>()) {}

  bool await_ready() const noexcept { return token_.isCancelled(); }

  void await_suspend(std::coroutine_handle<> waiter) {
    state_->waiter = waiter;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration_);
    const auto clamped = std::chrono::milliseconds(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, INT_MAX));
    state_->timer.setSingleShot(true);
    QObject::connect(&state_->timer, &QTimer::timeout, [state = state_.get()] { state->finish(true); });
    // The wake-up may run on another thread: hop onto the timer's thread, never resume inline.
    registration_ = token_.onCancel([weak = std::weak_ptr<SleepState>(state_)] {
      if (auto state = weak.lock()) {
        QMetaObject::invokeMethod(&state->timer, [weak] {
          if (auto s = weak.lock()) s->finish(false);
        }, Qt::QueuedConnection);
      }
    });
    state_->timer.start(clamped);
  }

  bool await_resume() {
    if (registration_) token_.removeWakeUp(registration_);
    return state_->finished && state_->timedOut;
  }

 private:
  std::chrono::nanoseconds duration_;
  CancelToken token_;
  std::shared_ptr<SleepState> state_;
  CancelToken::Registration registration_ = 0;
};

}  // namespace

QCoro::Task<bool> cancellableSleep(std::chrono::nanoseconds duration, CancelToken token) {
  co_return co_await SleepAwaitable(duration, std::move(token));
}

}  // namespace driftdial
