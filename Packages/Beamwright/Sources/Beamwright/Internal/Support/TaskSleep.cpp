/*
 * Turns a nanosecond count into a steady_clock deadline that clamps at the clock's last instant
 * instead of overflowing, and sleeps on a timer until that deadline.
 */
#include "Beamwright/Internal/Support/TaskSleep.hpp"

#include "Beamwright/Internal/Support/Cancellation.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace beamwright {

namespace asio = boost::asio;
using std::chrono::steady_clock;

steady_clock::time_point saturatingDeadline(steady_clock::time_point now, std::uint64_t nanoseconds) {
  // Room left before the clock's last instant; a longer sleep is a sleep without end.
  const auto headroom = steady_clock::time_point::max() - now;
  const auto headroomNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(headroom).count();
  // A count equal to the headroom also saturates, so the sum never passes max(); with 100 ns of
  // headroom, both a 100 ns sleep and a UINT64_MAX sleep give time_point::max().
  if (headroomNanoseconds < 0 || nanoseconds >= static_cast<std::uint64_t>(headroomNanoseconds)) {
    return steady_clock::time_point::max();
  }
  // The cast to rep stays in range here, because the count is below the headroom, which fits in
  // rep.
  const auto wait = std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
  return now + std::chrono::duration_cast<steady_clock::duration>(wait);
}

asio::awaitable<void> sleepNanoseconds(std::uint64_t nanoseconds) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, saturatingDeadline(steady_clock::now(), nanoseconds));
  boost::system::error_code error;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
  // Any timer error, including operation_aborted from a cancelled coroutine, becomes the
  // cancellation exception.
  if (error) {
    throwCancelled();
  }
}

}  // namespace beamwright
