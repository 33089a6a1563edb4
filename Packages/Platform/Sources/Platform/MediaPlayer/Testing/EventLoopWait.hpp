#pragma once

#include <chrono>
#include <functional>

namespace platform::testing {

// Makes the process's QCoreApplication when none exists yet (test mains have none).
void ensureApplication();

// Runs the Qt event loop until `condition` holds or `timeout` has passed;
// answers whether the condition held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace platform::testing
