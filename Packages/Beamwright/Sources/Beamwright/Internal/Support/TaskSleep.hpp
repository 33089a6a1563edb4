#pragma once
// Saturating task sleeps. A sleep of N nanoseconds ends at now + N, or never
// (the clock's last instant) when that sum would overflow, so a UINT64_MAX
// sleep waits "forever" instead of wrapping into the past. A cancelled sleep
// throws the cancellation error (see Cancellation.hpp).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace beamwright {

// The instant a sleep of `nanoseconds` started at `now` ends, clamped to time_point::max().
std::chrono::steady_clock::time_point saturatingDeadline(std::chrono::steady_clock::time_point now,
                                                         std::uint64_t nanoseconds);

// Sleeps on the calling coroutine's executor.
boost::asio::awaitable<void> sleepNanoseconds(std::uint64_t nanoseconds);

}  // namespace beamwright
