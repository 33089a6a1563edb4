#pragma once
// mapStream: a new UnboundedStream that carries `transform` of every element
// of `source`, through a forwarding task of its own. The task ends the new
// stream when the source ends; when the consumer of the new stream stops
// (drops or cancels it), the task is cancelled and drops the source, whose
// own termination then ends its subscription upstream.
//
// Threads: call it on the executor given; the forwarding task runs there and
// holds only the source and the new stream's continuation, so it keeps no
// owner of the source alive.

#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace beamwright {

namespace detail {

template <class T, class U, class Transform>
boost::asio::awaitable<void> forwardMappedStream(UnboundedStream<T> source,
                                                 typename UnboundedStream<U>::Continuation sink, Transform transform) {
  for (;;) {
    // Named awaitable: see RaceFirst.hpp on g++ 12 and co_await temporaries.
    auto waiting = source.next();
    auto element = co_await std::move(waiting);
    if (!element) {
      sink.finish();
      co_return;
    }
    sink.yield(transform(std::move(*element)));
  }
}

}  // namespace detail

template <class T, class Transform, class U = std::invoke_result_t<Transform, T>>
UnboundedStream<U> mapStream(const boost::asio::any_io_executor& executor, UnboundedStream<T> source,
                             Transform transform) {
  auto [mapped, sink] = UnboundedStream<U>::make(executor);
  auto task = TaskHandle::spawn(
      executor, detail::forwardMappedStream<T, U, Transform>(std::move(source), sink, std::move(transform)),
      "Beamwright.mapStream");
  // Runs at once when the consumer has already stopped.
  sink.setOnTermination([task] { task.cancel(); });
  return std::move(mapped);
}

}  // namespace beamwright
