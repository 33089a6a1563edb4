#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

#include "Driftdial/Support/CancelToken.hpp"

namespace driftdial {

// Sleeps on the calling thread's Qt event loop for `duration` (saturated to
// what a timer can hold), or until `token` is cancelled, whichever comes first.
// Answers true when the time ran out, false when cancellation woke it. A
// cancelled token returns at once without sleeping.
QCoro::Task<bool> cancellableSleep(std::chrono::nanoseconds duration, CancelToken token);

}  // namespace driftdial
