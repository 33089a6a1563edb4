#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace driftdial {

// The one io_context the application runs the cast package on, on a thread of
// its own named "Beamwright". Every discovery and session of the cast front end
// is created with executor(); a single thread makes it a strand for all of them.
//
// shared() is made on first use and never destroyed; it stops (without a word
// to the devices, whose casts play on) when the application object goes, so
// no operation completes into a Qt that is being torn down. Tests own their
// instance and destroy it after every object that uses it: stop() ends the loop
// and joins the thread, and the operations still pending are dropped with the
// io_context (their awaiting coroutines are queued to resume with
// CastExecutorStopped, see CastBridge; a test does not run its event loop after
// that, since they may still hold objects of the dead io_context).
class CastExecutor {
 public:
  static CastExecutor& shared();

  CastExecutor();
  ~CastExecutor();
  CastExecutor(const CastExecutor&) = delete;
  CastExecutor& operator=(const CastExecutor&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Ends the loop and joins its thread; later work is never run. Idempotent, main thread.
  void stop();

 private:
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace driftdial
