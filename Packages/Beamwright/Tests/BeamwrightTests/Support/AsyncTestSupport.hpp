/*
 * Both runAwaitable overloads spawn the task on the io_context, record its completion and any
 * exception in the completion handler, and pump the context with runUntil until that handler has
 * run or the deadline passes. A timeout throws std::runtime_error. An exception from the task
 * itself is rethrown to the caller, so tests see the coroutine's own failure directly.
 */
#pragma once
// Runs one awaitable to completion on a test's io_context, with a deadline so a
// hung coroutine fails the test instead of hanging it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace beamwright::testing {

// Pumps `io` until `done()` holds or `deadline` passes; true when it held.
template <class Predicate>
bool runUntil(boost::asio::io_context& io, Predicate done,
              std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    // run_one_for leaves the context stopped once it runs out of work, and a stopped context
    // returns at once, so each slice restarts it first.
    io.restart();
    // The 20 ms slice limits how late done() and the deadline are checked again when no handler is
    // ready.
    io.run_one_for(std::chrono::milliseconds(20));
  }
  return true;
}

template <class T>
T runAwaitable(boost::asio::io_context& io, boost::asio::awaitable<T> task,
               std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  bool finished = false;
  std::exception_ptr error;
  std::optional<T> value;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T result) {
    finished = true;
    error = e;
    if (!e) {
      value.emplace(std::move(result));
    }
  });
  if (!runUntil(
          io, [&] { return finished; }, deadline)) {
    throw std::runtime_error("awaitable did not finish before the test deadline");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*value);
}

inline void runAwaitable(boost::asio::io_context& io, boost::asio::awaitable<void> task,
                         std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  bool finished = false;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    finished = true;
    error = e;
  });
  if (!runUntil(
          io, [&] { return finished; }, deadline)) {
    throw std::runtime_error("awaitable did not finish before the test deadline");
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

}  // namespace beamwright::testing
