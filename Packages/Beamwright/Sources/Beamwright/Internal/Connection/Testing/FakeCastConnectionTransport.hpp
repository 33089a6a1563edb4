#pragma once
// FakeCastConnectionTransport: a connection transport that records its calls
// ("connect", "disconnect" and "abandon", in order), fails connects with the errors a
// test queues, and can hold connects open until released. Use on the
// executor it was created with.

#include "Beamwright/Internal/Connection/CastConnectionTransport.hpp"
#include "Beamwright/Internal/Support/UnboundedStream.hpp"

#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace beamwright::testing {

class FakeCastConnectionTransport : public CastConnectionTransport {
 public:
  explicit FakeCastConnectionTransport(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  boost::asio::awaitable<void> connect(double timeoutSeconds) override {
    calls.push_back("connect");
    timeouts.push_back(timeoutSeconds);
    if (holdConnects) {
      auto [released, continuation] = UnboundedStream<bool>::make(executor_);
      release_ = continuation;
      auto waiting = released.next();
      co_await std::move(waiting);
    }
    if (!connectFailures.empty()) {
      auto failure = connectFailures.front();
      connectFailures.pop_front();
      std::rethrow_exception(failure);
    }
  }

  boost::asio::awaitable<void> disconnect() override {
    calls.push_back("disconnect");
    co_return;
  }

  boost::asio::awaitable<void> abandon() override {
    calls.push_back("abandon");
    co_return;
  }

  // Lets a held connect go on (to its queued failure, if any).
  void releaseConnect() {
    if (release_) {
      release_->yield(true);
      release_.reset();
    }
  }

  std::vector<std::string> calls;
  std::vector<double> timeouts;
  std::deque<std::exception_ptr> connectFailures;
  bool holdConnects = false;

 private:
  boost::asio::any_io_executor executor_;
  std::optional<UnboundedStream<bool>::Continuation> release_;
};

}  // namespace beamwright::testing
