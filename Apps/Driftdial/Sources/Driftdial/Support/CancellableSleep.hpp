#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

#include "Platform/Http/CancelToken.hpp"

namespace driftdial {

// Sleeps on the main thread's event loop for `duration` (saturated to what a
// timer can hold), or until `token` is cancelled, whichever comes first.
// Answers true when the time ran out, false when cancellation woke it. A
// cancelled token returns at once without sleeping; a null token never wakes.
QCoro::Task<bool> cancellableSleep(std::chrono::nanoseconds duration, std::shared_ptr<platform::CancelToken> token);

}  // namespace driftdial
