#pragma once
// The longest time the calling thread's event loop went without running a
// 1 ms timer, from construction until stop() (or destruction). Main thread of
// a benchmark; the loop must run (waitUntil, exec) for the timer to tick.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class EventLoopGap {
 public:
  EventLoopGap() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    sinceTick_.start();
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

 private:
  void tick() {
    longestMs_ = std::max(longestMs_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
    sinceTick_.restart();
  }

  QElapsedTimer sinceTick_;
  QTimer ticker_;
  double longestMs_ = 0;
};
