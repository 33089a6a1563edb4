#pragma once

// A scripted discovery backend: counts starts and stops, can fail or hold its start
// until released, can take its time to stop, and emits whatever events a test hands it.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>

#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"

namespace beamwright::testing {

class FakeDiscoveryBrowser final : public CastDiscoveryBrowser {
 public:
  explicit FakeDiscoveryBrowser(boost::asio::any_io_executor executor)
      : executor_(executor), fanOut_(executor), gate_(executor, boost::asio::steady_timer::time_point::max()) {}

  boost::asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> events() override {
    co_return fanOut_.subscribe();
  }

  boost::asio::awaitable<void> start(CastDiscoveryConfiguration configuration) override {
    ++starts;
    lastConfiguration = configuration;
    if (holdStart) {
      boost::system::error_code ignored;
      co_await gate_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    if (startFailure) std::rethrow_exception(startFailure);
  }

  // A stop cut short by cancellation never counts as finished.
  boost::asio::awaitable<void> stop() override {
    ++stops;
    if (stopDuration > std::chrono::milliseconds::zero()) {
      boost::asio::steady_timer timer(executor_, stopDuration);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    ++finishedStops;
  }

  void emit(CastDiscoveryBrowserEvent event) { fanOut_.yield(event); }
  void releaseStart() { gate_.cancel(); }
  std::size_t subscribers() const { return fanOut_.subscriberCount(); }

  int starts = 0;
  int stops = 0;
  int finishedStops = 0;
  std::chrono::milliseconds stopDuration{0};
  bool holdStart = false;
  std::exception_ptr startFailure;
  std::optional<CastDiscoveryConfiguration> lastConfiguration;

 private:
  boost::asio::any_io_executor executor_;
  StreamFanOut<CastDiscoveryBrowserEvent> fanOut_;
  boost::asio::steady_timer gate_;
};

}  // namespace beamwright::testing
