#pragma once
// Drains an UnboundedStream into a vector on a test's io_context, so a test
// can run the context until the items it expects (or the end) have arrived.

#include "Beamwright/Internal/Support/UnboundedStream.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <vector>

namespace beamwright::testing {

template <class T>
class StreamCollector {
 public:
  struct State {
    std::vector<T> items;
    bool ended = false;
    boost::asio::cancellation_signal stop;
  };

  StreamCollector(boost::asio::io_context& io, UnboundedStream<T> stream) : state_(std::make_shared<State>()) {
    boost::asio::co_spawn(io, drain(std::move(stream), state_),
                          boost::asio::bind_cancellation_slot(state_->stop.slot(), [](std::exception_ptr) {}));
  }

  // Stops reading a stream its producer never finishes; call on the context's thread.
  void stop() { state_->stop.emit(boost::asio::cancellation_type::terminal); }

  const std::vector<T>& items() const { return state_->items; }
  std::size_t size() const { return state_->items.size(); }
  // True once the producer finished the stream.
  bool ended() const { return state_->ended; }

 private:
  static boost::asio::awaitable<void> drain(UnboundedStream<T> stream, std::shared_ptr<State> state) {
    for (;;) {
      auto next = stream.next();
      auto item = co_await std::move(next);
      if (!item) break;
      state->items.push_back(std::move(*item));
    }
    state->ended = true;
  }

  std::shared_ptr<State> state_;
};

}  // namespace beamwright::testing
