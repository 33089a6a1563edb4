#pragma once
// onExecutor: runs `task` on `executor` (a session's strand) and resumes the
// caller on its own executor with the result or the exception. Public
// operations of strand-bound objects use it so that callers on any executor
// touch their state only on the strand.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace beamwright {

template <class T>
boost::asio::awaitable<T> onExecutor(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_awaitable);
}

}  // namespace beamwright
