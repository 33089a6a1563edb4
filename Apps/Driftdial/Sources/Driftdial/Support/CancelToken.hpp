#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace driftdial {

// CancelToken: cooperative cancellation for QCoro tasks, which destruction does
// not cancel. Copies share one state; cancel() is idempotent, may come from any
// thread, and runs each registered wake-up once (at once when registered
// after the fact). A wake-up must be short and must not touch the token.
class CancelToken {
 public:
  using Registration = std::uint64_t;

  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() {
    std::vector<std::function<void()>> wakeUps;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled) return;
      state_->cancelled = true;
      for (auto& [id, wake] : state_->wakeUps) wakeUps.push_back(std::move(wake));
      state_->wakeUps.clear();
    }
    for (auto& wake : wakeUps) wake();
  }

  bool isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }

  // Runs `wake` on cancellation (immediately if already cancelled). Answers an
  // id for removeWakeUp; 0 when it already ran.
  Registration onCancel(std::function<void()> wake) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled) {
        const Registration id = ++state_->lastId;
        state_->wakeUps.emplace_back(id, std::move(wake));
        return id;
      }
    }
    wake();
    return 0;
  }

  void removeWakeUp(Registration id) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->wakeUps, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  struct State {
    std::mutex mutex;
    bool cancelled = false;
    Registration lastId = 0;
    std::vector<std::pair<Registration, std::function<void()>>> wakeUps;
  };
  std::shared_ptr<State> state_;
};

}  // namespace driftdial
