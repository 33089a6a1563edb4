#pragma once
// raceFirst: runs two awaitables side by side on the caller's executor; the
// first to FINISH decides, whether it returned or threw. The other one is
// cancelled (terminal) and raceFirst returns only after it has ended.
//
// Built on parallel_group with wait_for_one: Boost 1.81's awaitable
// operator|| waits for the first *success*, so a failing branch could not win
// a race there. Cancelling the caller cancels both branches.
//
// The g++ 12 co_await trap, explained once here and cited elsewhere by the tag
// "g++ 12 co_await trap": g++ 12 destroys a non-trivial temporary of a co_await full
// expression twice (an awaitable returned by a call, a by-value argument such as a copied
// configuration, a lambda passed to a coroutine), and the captures of a lambda coroutine
// handed to co_spawn once too often. So awaitables are built as named locals and awaited
// as `co_await std::move(name)`, and a coroutine handed to co_spawn takes what it owns as
// parameters, never as lambda captures. raceFirst builds its parallel group the same way.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace beamwright {

namespace detail {

// co_spawn needs a default-constructible result; std::optional gives one for any T.
template <class T>
boost::asio::awaitable<std::optional<T>> raceBranch(boost::asio::awaitable<T> branch) {
  co_return std::optional<T>(co_await std::move(branch));
}

}  // namespace detail

template <class T>
boost::asio::awaitable<T> raceFirst(boost::asio::awaitable<T> first, boost::asio::awaitable<T> second) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  // Named: the g++ 12 co_await trap above.
  auto race = asio::experimental::make_parallel_group(
                  asio::co_spawn(executor, detail::raceBranch(std::move(first)), asio::deferred),
                  asio::co_spawn(executor, detail::raceBranch(std::move(second)), asio::deferred))
                  .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, firstError, firstValue, secondError, secondValue] = co_await std::move(race);
  if (order[0] == 0) {
    if (firstError) {
      std::rethrow_exception(firstError);
    }
    co_return std::move(*firstValue);
  }
  if (secondError) {
    std::rethrow_exception(secondError);
  }
  co_return std::move(*secondValue);
}

inline boost::asio::awaitable<void> raceFirst(boost::asio::awaitable<void> first, boost::asio::awaitable<void> second) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  // Named: the g++ 12 co_await trap above.
  auto race = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(first), asio::deferred),
                                                      asio::co_spawn(executor, std::move(second), asio::deferred))
                  .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, firstError, secondError] = co_await std::move(race);
  const auto& winnerError = order[0] == 0 ? firstError : secondError;
  if (winnerError) {
    std::rethrow_exception(winnerError);
  }
}

}  // namespace beamwright
