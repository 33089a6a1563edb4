#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

#include "Platform/Concurrency/CancelToken.hpp"

namespace platform {

// Sleeps on the calling thread's event loop (the main thread in the app) for
// duration, or until token is cancelled. Answers true when the full time passed,
// false when cancelled (also when already cancelled at the call). Durations past
// what a QTimer holds are slept in pieces, so long sleeps neither wrap nor fire early.
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, std::shared_ptr<CancelToken> token = nullptr);

}  // namespace platform
