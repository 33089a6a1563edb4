#include "Driftdial/Cast/CastExecutor.hpp"

#include <QCoreApplication>

#include <pthread.h>

#include <exception>

#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Lifecycle/FatalSignalReport.hpp"

namespace driftdial {

CastExecutor& CastExecutor::shared() {
  static auto* executor = [] {
    auto* made = new CastExecutor;
    qAddPostRoutine([] { shared().stop(); });
    return made;
  }();
  return *executor;
}

CastExecutor::CastExecutor() : work_(io_.get_executor()) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "Beamwright");
    platform::giveThreadASignalStack();
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& error) {
        // A handler that throws must not take the other casts down with it.
        qCWarning(lcCast) << "cast executor handler failed:" << error.what();
      }
    }
  });
}

CastExecutor::~CastExecutor() { stop(); }

void CastExecutor::stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace driftdial
