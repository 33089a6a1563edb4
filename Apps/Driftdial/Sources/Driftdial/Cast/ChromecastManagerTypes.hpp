#pragma once

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace platform {
class CancelToken;
}  // namespace platform

namespace driftdial {

// Why a cast ended without the listener stopping it.
enum class CastFailure {
  unreachable,    // no connection, the LAUNCH could not be sent, the LOAD got no answer, or a STOP could not be sent
                  // and the device was not reached again
  refused,        // the device answered the LOAD with an error (LOAD_FAILED, INVALID_REQUEST)
  notStarted,     // our application was not reported within 10 s of the LAUNCH, or its player took no stream
  ended,          // our application runs no more and nothing else does (stopped there, or a restart)
  takenOver,      // another application runs in place of ours
  launchRefused,  // the device answered the LAUNCH with an error (LAUNCH_ERROR, INVALID_REQUEST)
};

// Waits on the main thread for `delay`, or less once `cancel` (may be null) is cancelled;
// every timed wait of the cast manager and its sequences goes through it.
using CastSleep =
    std::function<QCoro::Task<>(std::chrono::milliseconds delay, std::shared_ptr<platform::CancelToken> cancel)>;

// Counts one of an owner's tasks from its start to its end, while the owner is there: the owner
// is busy while its `count` is not zero. Main thread only.
template <class Owner, int Owner::*count>
class CastRunningTask {
 public:
  explicit CastRunningTask(QPointer<Owner> owner) : owner_(std::move(owner)) {
    if (owner_) ++(owner_.data()->*count);
  }
  ~CastRunningTask() {
    if (owner_) --(owner_.data()->*count);
  }
  CastRunningTask(const CastRunningTask&) = delete;
  CastRunningTask& operator=(const CastRunningTask&) = delete;

 private:
  QPointer<Owner> owner_;
};

}  // namespace driftdial
