#pragma once
// UnboundedStream<T>: an asynchronous sequence with unlimited buffering.
//
// The producer holds a Continuation and yields values; the consumer awaits
// next(), which answers each buffered value in order and then std::nullopt once
// the producer has finished. finish() queues an end marker behind the buffered
// values, so nothing already yielded is lost (asio's channel::close() would drop
// them). Destroying the stream, or cancel(), ends the consumer side: later
// yields are dropped and the continuation's onTermination callback runs once,
// on the thread that ended the stream.
//
// The buffer itself has no limit; a producer that must not outrun its consumer
// gives the continuation a weigher and a consumed callback, reads backlog()
// and holds back while it is too large (see StreamFanOut).
//
// Threads: yield() and finish() may be called from any thread; next() must be
// awaited on the stream's executor (a strand or a one-thread io_context), one
// consumer at a time. The wake-up is posted to that executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace beamwright {

template <class T>
class UnboundedStream {
  struct State {
    explicit State(const boost::asio::any_io_executor& executor)
        : executor(executor), wakeUp(executor, boost::asio::steady_timer::time_point::max()) {}

    std::mutex mutex;
    std::deque<T> items;
    bool finished = false;
    bool terminated = false;
    bool wakeUpPosted = false;
    std::function<void()> onTermination;
    std::function<std::size_t(const T&)> weigh;
    std::function<void()> onConsumed;
    std::size_t bufferedWeight = 0;
    boost::asio::any_io_executor executor;
    boost::asio::steady_timer wakeUp;

    void postWakeUp(const std::shared_ptr<State>& self) {
      // Called with the mutex held; one posted wake-up serves every yield before it runs.
      if (wakeUpPosted) {
        return;
      }
      wakeUpPosted = true;
      boost::asio::post(executor, [self] {
        {
          std::lock_guard lock(self->mutex);
          self->wakeUpPosted = false;
        }
        self->wakeUp.cancel();
      });
    }
  };

 public:
  class Continuation {
   public:
    Continuation() = default;

    // Queues a value. False once the consumer has stopped or the stream is finished.
    bool yield(T value) const {
      if (!state_) {
        return false;
      }
      std::lock_guard lock(state_->mutex);
      if (state_->terminated || state_->finished) {
        return false;
      }
      if (state_->weigh) {
        state_->bufferedWeight += state_->weigh(value);
      }
      state_->items.push_back(std::move(value));
      state_->postWakeUp(state_);
      return true;
    }

    // What is buffered and not yet taken: the number of values and their weight (0 without a weigher).
    std::pair<std::size_t, std::size_t> backlog() const {
      if (!state_) {
        return {0, 0};
      }
      std::lock_guard lock(state_->mutex);
      return {state_->items.size(), state_->bufferedWeight};
    }

    // `weigh` prices each later value; `onConsumed` runs, on the thread that
    // took them, whenever values leave the buffer (taken or dropped).
    void setBackpressure(std::function<std::size_t(const T&)> weigh, std::function<void()> onConsumed) const {
      std::lock_guard lock(state_->mutex);
      state_->weigh = std::move(weigh);
      state_->onConsumed = std::move(onConsumed);
    }

    // Ends the stream after the values already queued.
    void finish() const {
      if (!state_) {
        return;
      }
      std::lock_guard lock(state_->mutex);
      if (state_->finished || state_->terminated) {
        return;
      }
      state_->finished = true;
      state_->postWakeUp(state_);
    }

    bool isTerminated() const {
      if (!state_) {
        return true;
      }
      std::lock_guard lock(state_->mutex);
      return state_->terminated;
    }

    // Runs once when the consumer stops (stream destroyed or cancelled).
    void setOnTermination(std::function<void()> callback) const {
      std::unique_lock lock(state_->mutex);
      if (state_->terminated) {
        lock.unlock();
        if (callback) {
          callback();
        }
        return;
      }
      state_->onTermination = std::move(callback);
    }

   private:
    friend class UnboundedStream;
    explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<UnboundedStream, Continuation> make(const boost::asio::any_io_executor& executor) {
    auto state = std::make_shared<State>(executor);
    return {UnboundedStream(state), Continuation(state)};
  }

  UnboundedStream() = default;
  UnboundedStream(const UnboundedStream&) = delete;
  UnboundedStream& operator=(const UnboundedStream&) = delete;
  UnboundedStream(UnboundedStream&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  UnboundedStream& operator=(UnboundedStream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~UnboundedStream() { cancel(); }

  // The next value, or std::nullopt at the end of the stream. Throws the
  // cancellation error when the awaiting coroutine is cancelled.
  boost::asio::awaitable<std::optional<T>> next() {
    // The frame keeps its own reference: the stream object may move while suspended.
    auto state = state_;
    if (!state) {
      co_return std::nullopt;
    }
    for (;;) {
      std::optional<T> value;
      std::function<void()> onConsumed;
      {
        std::lock_guard lock(state->mutex);
        if (!state->items.empty()) {
          value.emplace(std::move(state->items.front()));
          state->items.pop_front();
          if (state->weigh) {
            state->bufferedWeight -= std::min(state->bufferedWeight, state->weigh(*value));
          }
          onConsumed = state->onConsumed;
        } else if (state->finished || state->terminated) {
          co_return std::nullopt;
        }
      }
      if (value) {
        if (onConsumed) {
          onConsumed();
        }
        co_return value;
      }
      boost::system::error_code ignored;
      co_await state->wakeUp.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
        // The package's cancellation error (Internal/Support/Cancellation.hpp).
        throw boost::system::system_error(boost::asio::error::operation_aborted);
      }
    }
  }

  // The consumer stops: buffered and later values are dropped.
  void cancel() {
    if (!state_) {
      return;
    }
    std::function<void()> onTermination;
    std::function<void()> onConsumed;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->terminated) {
        return;
      }
      state_->terminated = true;
      state_->items.clear();
      state_->bufferedWeight = 0;
      onTermination = std::move(state_->onTermination);
      onConsumed = state_->onConsumed;
      state_->postWakeUp(state_);
    }
    if (onTermination) {
      onTermination();
    }
    if (onConsumed) {
      onConsumed();
    }
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  explicit UnboundedStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace beamwright
