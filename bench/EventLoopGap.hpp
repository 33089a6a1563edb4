#pragma once
// The longest time the calling thread's event loop went without running a
// 1 ms timer, from construction until stop() (or destruction). Main thread of
// a benchmark; the loop must run (waitUntil, exec) for the timer to tick.
// Beside that wall-clock gap, the most CPU time the thread itself used between
// two ticks (longestHoldMs): on a busy machine a gap is often the thread
// waiting for a core, while the hold is the work that kept the loop away.
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>

class EventLoopGap {
 public:
  EventLoopGap() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    sinceTick_.start();
    cpuAtTick_ = threadCpuMs();
    ticker_.start();
  }

  // Counts the time since the last tick too, and answers the longest gap in ms.
  double stop() {
    if (ticker_.isActive()) {
      tick();
      ticker_.stop();
    }
    return longestMs_;
  }

  // The most of its own CPU time the thread used between two ticks, in ms (after stop()).
  double longestHoldMs() const { return longestHoldMs_; }

 private:
  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  void tick() {
    longestMs_ = std::max(longestMs_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
    sinceTick_.restart();
    const double cpu = threadCpuMs();
    longestHoldMs_ = std::max(longestHoldMs_, cpu - cpuAtTick_);
    cpuAtTick_ = cpu;
  }

  QElapsedTimer sinceTick_;
  QTimer ticker_;
  double longestMs_ = 0;
  double cpuAtTick_ = 0;
  double longestHoldMs_ = 0;
};
