/*
 * Gives tests a QCoreApplication on demand and a wait that runs the Qt event loop in 10 ms slices
 * until a condition holds or time runs out.
 */
#include "Platform/MediaPlayer/Testing/EventLoopWait.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform::testing {

void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "driftdial-tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);  // lives for the process
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // A last check at the deadline, so a condition met during the final slice still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace platform::testing
