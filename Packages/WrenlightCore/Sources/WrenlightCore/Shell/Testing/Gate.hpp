#pragma once

#include <coroutine>
#include <vector>

namespace wrenlight::testing {

// Something a test double's coroutine waits on until the test opens it, so a
// test decides when (and in which order) slow work finishes:
// `co_await gate.wait();` goes straight on once the gate is open. Main thread
// only; must outlive its waiters.
class Gate {
 public:
  // What co_await takes. QCoro copies awaitables, so it holds the gate by address.
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->open_; }
    void await_suspend(std::coroutine_handle<> waiter) { gate->waiters_.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  Awaiter wait() { return Awaiter{this}; }
  bool isOpen() const { return open_; }
  std::size_t waiting() const { return waiters_.size(); }

  // Resumes every waiter, here and now.
  void open() {
    open_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto waiter : waiters) waiter.resume();
  }

 private:
  bool open_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace wrenlight::testing
