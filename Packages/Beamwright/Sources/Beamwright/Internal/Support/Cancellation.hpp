#pragma once
// Cancellation: how a cancelled coroutine of this package reports itself.
// A cancelled wait throws boost::system::system_error(operation_aborted), the
// same error Asio raises for an operation cut short by a cancellation slot, so
// callers test for both with one function.

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <exception>

namespace beamwright {

[[noreturn]] inline void throwCancelled() { throw boost::system::system_error(boost::asio::error::operation_aborted); }

inline bool isCancellation(const boost::system::error_code& error) {
  return error == boost::asio::error::operation_aborted;
}

inline bool isCancellation(std::exception_ptr error) {
  if (!error) {
    return false;
  }
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& systemError) {
    return isCancellation(systemError.code());
  } catch (...) {
    return false;
  }
}

}  // namespace beamwright
