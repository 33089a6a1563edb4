/*
 * Starts a coroutine through co_spawn and records its end in a State shared by the handle and the
 * completion handler, so the State outlives a dropped handle. The completion handler sets the
 * finished flag and cancels the timer that wait() sleeps on. It then passes any failure other than
 * cancellation to the error handler, or logs it under the task's name. cancel() uses the
 * cancellation signal bound at spawn, and isFinished() and wait() read the flag.
 */
#include "Beamwright/Internal/Support/TaskHandle.hpp"

#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastLog.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace beamwright {

namespace asio = boost::asio;

struct TaskHandle::State {
  explicit State(const asio::any_io_executor& executor)
      : executor(executor), finishedTimer(executor, asio::steady_timer::time_point::max()) {}

  asio::any_io_executor executor;
  asio::cancellation_signal signal;
  std::atomic<bool> finished = false;
  asio::steady_timer finishedTimer;
  std::string name;
  ErrorHandler onError;
};

TaskHandle TaskHandle::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string name,
                             ErrorHandler onError) {
  TaskHandle handle;
  handle.state_ = std::make_shared<State>(executor);
  handle.state_->name = std::move(name);
  handle.state_->onError = std::move(onError);
  auto state = handle.state_;
  asio::co_spawn(executor, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                   // The flag is set before the timer is cancelled, so a wait() woken by that
                   // cancel already sees finished and leaves its loop.
                   state->finished = true;
                   state->finishedTimer.cancel();
                   // A normal return or a cancellation is not a failure and is not reported.
                   if (!error || isCancellation(error)) {
                     return;
                   }
                   if (state->onError) {
                     state->onError(error);
                   } else {
                     castLogFailure(state->name.empty() ? "Beamwright.Task" : state->name, "task failed", error);
                   }
                 }));
  return handle;
}

void TaskHandle::cancel() const {
  if (!state_) {
    return;
  }
  // The signal belongs to the task's executor: emit it there.
  asio::dispatch(state_->executor, [state = state_] {
    // Once the task has finished, the request is dropped and nothing is emitted.
    if (!state->finished) {
      state->signal.emit(asio::cancellation_type::terminal);
    }
  });
}

bool TaskHandle::isFinished() const { return !state_ || state_->finished; }

asio::awaitable<void> TaskHandle::wait() const {
  auto state = state_;
  // The timer wait also ends with an error when the waiting coroutine itself is cancelled, so the
  // error is ignored and the waiter's cancellation state tells the two cases apart.
  while (state && !state->finished) {
    boost::system::error_code ignored;
    co_await state->finishedTimer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    auto cancellation = co_await asio::this_coro::cancellation_state;
    // A cancelled waiter throws instead of going round the loop again.
    if (cancellation.cancelled() != asio::cancellation_type::none) {
      throwCancelled();
    }
  }
}

}  // namespace beamwright
