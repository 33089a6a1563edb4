#pragma once
// RecordingCastCommandTransport: a command transport that keeps what it is
// given instead of writing it. A test can make the next sends fail with given
// errors, in order. Use on one executor.

#include "Beamwright/Internal/Commanding/CastCommandTransport.hpp"

#include <deque>
#include <exception>
#include <vector>

namespace beamwright::testing {

class RecordingCastCommandTransport : public CastCommandTransport {
 public:
  boost::asio::awaitable<void> send(CastEncodedCommand command) override {
    if (!failures.empty()) {
      auto failure = failures.front();
      failures.pop_front();
      std::rethrow_exception(failure);
    }
    sent.push_back(std::move(command));
    co_return;
  }

  std::vector<CastEncodedCommand> sent;
  std::deque<std::exception_ptr> failures;
};

}  // namespace beamwright::testing
