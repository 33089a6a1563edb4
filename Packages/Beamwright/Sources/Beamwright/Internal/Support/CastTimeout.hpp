#pragma once
// withTimeout: the package's one deadline for an awaited step. The step races
// a sleeper (raceFirst): the first to finish decides, so a step that fails
// early fails with its own error; a sleeper that ends first throws
// CastError::timeout(operation) and the step is cancelled and awaited.
// A time-out of 0 or less (or NaN) sets no limit.

#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Beamwright/Public/Core/CastError.hpp"

#include <string>

namespace beamwright {

namespace detail {

template <class T>
boost::asio::awaitable<T> timeoutAfter(std::uint64_t nanoseconds, std::string operation) {
  co_await sleepNanoseconds(nanoseconds);
  throw CastError::timeout(std::move(operation));
}

}  // namespace detail

template <class T>
boost::asio::awaitable<T> withTimeout(boost::asio::awaitable<T> step, double seconds, std::string operation) {
  if (!(seconds > 0)) {
    co_return co_await std::move(step);
  }
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto sleeper = detail::timeoutAfter<T>(CastTaskTiming::nanoseconds(seconds, 0), std::move(operation));
  auto race = raceFirst(std::move(step), std::move(sleeper));
  co_return co_await std::move(race);
}

inline boost::asio::awaitable<void> withTimeout(boost::asio::awaitable<void> step, double seconds,
                                                std::string operation) {
  if (!(seconds > 0)) {
    co_await std::move(step);
    co_return;
  }
  auto sleeper = detail::timeoutAfter<void>(CastTaskTiming::nanoseconds(seconds, 0), std::move(operation));
  auto race = raceFirst(std::move(step), std::move(sleeper));
  co_await std::move(race);
}

}  // namespace beamwright
