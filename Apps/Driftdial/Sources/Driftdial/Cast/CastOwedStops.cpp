#include "Driftdial/Cast/CastOwedStops.hpp"

#include <exception>
#include <utility>

#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastStopSequence.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

CastOwedStops::CastOwedStops(boost::asio::any_io_executor castExecutor, CastSleep sleep, OpenSession openSession)
    : castExecutor_(std::move(castExecutor)), sleep_(std::move(sleep)), openSession_(std::move(openSession)) {}

CastOwedStops::~CastOwedStops() {
  // Ends the waits between visits; their tasks then find the list gone.
  for (auto& [key, owed] : owed_) owed->wake->cancel();
}

void CastOwedStops::owe(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device,
                        std::set<std::string> sessionIDs) {
  // Nothing is owed to it yet: a stop follows a tick, which ended what was owed.
  auto owed = std::make_shared<Owed>(Owed{device, std::move(sessionIDs), platform::CancelToken::make()});
  owed_[deviceKey] = owed;
  run(this, deviceKey, std::move(owed));
}

void CastOwedStops::wake(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device) {
  if (auto owed = owed_.find(deviceKey); owed != owed_.end()) {
    owed->second->device = device;
    owed->second->wake->cancel();
  }
}

void CastOwedStops::end(const std::string& deviceKey) {
  if (auto owed = owed_.find(deviceKey); owed != owed_.end()) {
    owed->second->wake->cancel();
    owed_.erase(owed);
  }
}

QCoro::Task<> CastOwedStops::run(QPointer<CastOwedStops> self, std::string key, std::shared_ptr<Owed> owed) {
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto sleep = self->sleep_;
  const auto openSession = self->openSession_;
  const auto current = [self, key, owed] {
    if (!self) return false;
    const auto found = self->owed_.find(key);
    return found != self->owed_.end() && found->second == owed;
  };
  const auto starting = [self, key] { return self && self->isStarting && self->isStarting(key); };
  const auto stillOwed = [current, starting] { return current() && !starting(); };
  for (std::size_t visit = 0;; ++visit) {
    if (!owed->wake->isCancelled()) {
      auto waiting = sleep(visit < retryDelays.size() ? retryDelays[visit] : laterDelay, owed->wake);
      co_await std::move(waiting);
    }
    if (!current()) co_return;
    owed->wake = platform::CancelToken::make();  // a report during this visit brings the next one forward
    if (starting()) continue;                    // its LAUNCH meets what runs there; failed, the visits go on
    bool settled = false;
    {
      const RunningVisit counted(self);
      try {
        auto opening = openSession(owed->device);
        auto session = co_await std::move(opening);
        auto settling = CastStopSequence::settleOwed(executor, std::move(session), owed->sessionIDs, stillOwed);
        settled = co_await std::move(settling);
      } catch (const std::exception& error) {
        qCWarning(lcCast) << "no cast session:" << error.what();
      }
    }
    if (!current()) co_return;
    if (settled) {
      self->owed_.erase(key);
      if (self->onSettled) self->onSettled(key);
      co_return;
    }
  }
}

}  // namespace driftdial
