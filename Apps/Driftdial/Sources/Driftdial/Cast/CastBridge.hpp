#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace driftdial {

// The one road from the application's QCoro tasks into the cast package:
//
//   auto connecting = onCastExecutor(executor, [session] { return session->connect(); });
//   co_await std::move(connecting);  // named: g++ 12 co_await trap (Beamwright's RaceFirst.hpp)
//
// `makeOperation` is called on the cast executor's thread and returns a
// boost::asio::awaitable<T>; what it captures (the session) lives until the
// operation has ended. The awaiting coroutine resumes on the main thread,
// queued through the application object, with the operation's value or its
// exception. An operation dropped unfinished because its executor stopped
// resumes it with CastExecutorStopped, so no task is left hanging.
class CastExecutorStopped : public std::runtime_error {
 public:
  CastExecutorStopped() : std::runtime_error("cast executor stopped") {}
};

namespace cast_bridge {

template <class T>
struct Outcome {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
};

// Held by the completion handler: settles the outcome and resumes the awaiting
// coroutine exactly once, also when the handler is destroyed without a call.
template <class T>
class Resumption {
 public:
  Resumption(std::coroutine_handle<> handle, Outcome<T>* outcome) : handle_(handle), outcome_(outcome) {}
  ~Resumption() {
    if (!settled_) settle(std::make_exception_ptr(CastExecutorStopped()));
  }
  Resumption(const Resumption&) = delete;
  Resumption& operator=(const Resumption&) = delete;

  template <class... Value>
  void settle(std::exception_ptr error, Value&&... value) {
    settled_ = true;
    if (error) {
      outcome_->error = std::move(error);
    } else if constexpr (std::is_void_v<T>) {
      outcome_->value = true;
    } else {
      outcome_->value.emplace(std::forward<Value>(value)...);
    }
    // The program is ending when there is no application: nobody is left to resume.
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(
        application, [handle = handle_] { handle.resume(); }, Qt::QueuedConnection);
  }

 private:
  std::coroutine_handle<> handle_;
  Outcome<T>* outcome_;  // in the suspended coroutine's frame, alive until it resumes
  bool settled_ = false;
};

template <class T, class MakeOperation>
class Awaiter {
 public:
  Awaiter(boost::asio::any_io_executor executor, MakeOperation makeOperation)
      : executor_(std::move(executor)), makeOperation_(std::move(makeOperation)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    auto resumption = std::make_shared<Resumption<T>>(handle, &outcome_);
    if constexpr (std::is_void_v<T>) {
      boost::asio::co_spawn(executor_, std::move(makeOperation_),
                            [resumption](std::exception_ptr error) { resumption->settle(std::move(error)); });
    } else {
      boost::asio::co_spawn(executor_, std::move(makeOperation_), [resumption](std::exception_ptr error, T value) {
        resumption->settle(std::move(error), std::move(value));
      });
    }
  }

  T await_resume() {
    if (outcome_.error) std::rethrow_exception(outcome_.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome_.value);
  }

 private:
  boost::asio::any_io_executor executor_;
  MakeOperation makeOperation_;
  Outcome<T> outcome_;
};

template <class>
struct AwaitableValue;
template <class T, class Executor>
struct AwaitableValue<boost::asio::awaitable<T, Executor>> {
  using type = T;
};

}  // namespace cast_bridge

template <class MakeOperation>
auto onCastExecutor(boost::asio::any_io_executor executor, MakeOperation makeOperation) {
  using T = typename cast_bridge::AwaitableValue<std::invoke_result_t<MakeOperation&>>::type;
  return cast_bridge::Awaiter<T, MakeOperation>(std::move(executor), std::move(makeOperation));
}

}  // namespace driftdial
