#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform::testing {

// Makes sure a Qt application object exists for tests (GoogleTest owns main()).
// Idempotent and safe when a test already made a QGuiApplication/QApplication.
inline QCoreApplication& ensureApplication() {
  if (auto* app = QCoreApplication::instance()) return *app;
  static int argc = 1;
  static char name[] = "driftdial-tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// Makes sure a widget application exists (on the platform the environment names,
// the sandbox's Xvfb display in the test runner). Must come before any plain
// QCoreApplication: each test runs in its own process, so only widget tests call it.
inline QApplication& ensureWidgetApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "driftdial-tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// First member of a fixture whose other members are QObjects needing the application.
struct ApplicationGuard {
  ApplicationGuard() { ensureApplication(); }
};

// The same for fixtures holding widgets.
struct WidgetApplicationGuard {
  WidgetApplicationGuard() { ensureWidgetApplication(); }
};

// Runs the event loop until condition() holds or the deadline passes; answers the
// condition's last value. The only way tests here wait: never a fixed sleep.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  if (condition()) return true;
  QDeadlineTimer timer(deadline);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition() || timer.hasExpired()) loop.quit();
  });
  poll.start();
  loop.exec();
  return condition();
}

}  // namespace platform::testing
