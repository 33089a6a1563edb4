#pragma once
// TaskHandle: one coroutine started with co_spawn, with its own cancellation
// signal bound to it (never asio::detached, which swallows failures).
//
// cancel() emits a terminal cancellation on the task's executor; the task sees
// it at its current or next co_await as operation_aborted. A task that ends
// with any other exception reports it to the error handler given at spawn,
// or logs one line (CastLog). Dropping the handle does not cancel the task:
// the coroutine must own (or hold strongly) whatever it touches.
//
// Threads: cancel() and isFinished() may be called from any thread; wait()
// must be awaited on the task's executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace beamwright {

class TaskHandle {
 public:
  using ErrorHandler = std::function<void(std::exception_ptr)>;

  TaskHandle() = default;

  // Starts `task` on `executor`. `name` labels the log line of an unhandled failure.
  static TaskHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                          std::string name = {}, ErrorHandler onError = {});

  // Requests cancellation; no effect once the task has finished.
  void cancel() const;

  // True once the coroutine has returned, thrown or been cancelled.
  bool isFinished() const;

  // Completes when the task has finished (at once if it has, or if the handle is empty).
  boost::asio::awaitable<void> wait() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace beamwright
