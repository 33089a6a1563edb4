#include "Driftdial/Cast/CastOwedStops.hpp"

#include <QCoroSignal>

#include <exception>
#include <utility>

#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastStopSequence.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

namespace {

QCoro::Task<bool> visitWith(boost::asio::any_io_executor executor, CastSleep sleep,
                            CastOwedStops::OpenSession openSession, beamwright::CastDeviceDescriptor device,
                            std::set<std::string> ours, std::function<bool()> mayStop) {
  try {
    auto opening = openSession(std::move(device));
    auto session = co_await std::move(opening);
    auto settling = CastStopSequence::settleOwed(executor, std::move(sleep), std::move(session), std::move(ours),
                                                 std::move(mayStop));
    const bool settled = co_await std::move(settling);
    co_return settled;
  } catch (const std::exception& error) {
    qCWarning(lcCast) << "no cast session:" << error.what();
    co_return false;
  }
}

}  // namespace

CastOwedStops::CastOwedStops(boost::asio::any_io_executor castExecutor, CastSleep sleep, OpenSession openSession)
    : castExecutor_(std::move(castExecutor)), sleep_(std::move(sleep)), openSession_(std::move(openSession)) {}

CastOwedStops::~CastOwedStops() {
  // Ends the waits between visits, and a tick's for a visit's STOP; their tasks then find the list gone.
  for (auto& [key, owed] : owed_) owed->wake->cancel();
  for (auto& [key, visit] : std::exchange(stopping_, {})) visit->cancel();
}

std::set<std::string> CastOwedStops::owedTo(const std::string& deviceKey) const {
  const auto owed = owed_.find(deviceKey);
  return owed != owed_.end() ? owed->second->sessionIDs : std::set<std::string>{};
}

QCoro::Task<> CastOwedStops::stopsOver(std::string deviceKey) {
  QPointer<CastOwedStops> self(this);
  for (;;) {
    if (!self) co_return;
    const auto visit = self->stopping_.find(deviceKey);
    if (visit == self->stopping_.end()) co_return;
    const auto ended = visit->second;  // held: the visit's end erases the list's own
    co_await qCoro(ended.get(), &platform::CancelToken::cancelled);
  }
}

void CastOwedStops::owe(const std::string& deviceKey, const beamwright::CastDeviceDescriptor& device,
                        std::set<std::string> sessionIDs) {
  // A tick not answered by the device left what was owed before: owed still, with these. The visits
  // start over for them (the one under way, if any, ends without effect).
  if (auto earlier = owed_.find(deviceKey); earlier != owed_.end()) {
    sessionIDs.insert(earlier->second->sessionIDs.begin(), earlier->second->sessionIDs.end());
    earlier->second->wake->cancel();
  }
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

void CastOwedStops::end(const std::string& deviceKey, const std::set<std::string>& sessionIDs) {
  const auto owed = owed_.find(deviceKey);
  if (owed == owed_.end()) return;
  for (const auto& id : sessionIDs) owed->second->sessionIDs.erase(id);
  if (!owed->second->sessionIDs.empty()) return;
  owed->second->wake->cancel();
  owed_.erase(owed);
}

QCoro::Task<bool> CastOwedStops::visit(beamwright::CastDeviceDescriptor device, std::set<std::string> ours,
                                       std::function<bool()> mayStop) const {
  return visitWith(castExecutor_, sleep_, openSession_, std::move(device), std::move(ours), std::move(mayStop));
}

QCoro::Task<> CastOwedStops::run(QPointer<CastOwedStops> self, std::string key, std::shared_ptr<Owed> owed) {
  if (!self) co_return;
  const auto sleep = self->sleep_;
  const auto current = [self, key, owed] {
    if (!self) return false;
    const auto found = self->owed_.find(key);
    return found != self->owed_.end() && found->second == owed;
  };
  const auto held = [self, key] { return self && self->isHeld && self->isHeld(key); };
  for (std::size_t visit = 0;; ++visit) {
    if (!owed->wake->isCancelled()) {
      auto waiting = sleep(visit < retryDelays.size() ? retryDelays[visit] : laterDelay, owed->wake);
      co_await std::move(waiting);
    }
    if (!current()) co_return;
    owed->wake = platform::CancelToken::make();  // a report during this visit brings the next one forward
    if (held()) continue;                        // a tick's LAUNCH meets what runs there; failed, the visits go on
    // From the moment its STOP may go until the visit ends, a tick waits for it (stopsOver()).
    const auto stopping = platform::CancelToken::make();
    const auto mayStop = [self, key, current, held, stopping] {
      if (!current() || held() || self->stopping_.count(key) != 0) return false;
      self->stopping_[key] = stopping;
      return true;
    };
    bool settled = false;
    {
      const RunningVisit counted(self);
      auto visiting = self->visit(owed->device, owed->sessionIDs, mayStop);
      settled = co_await std::move(visiting);
    }
    if (!self) co_return;
    const bool stillCurrent = current();
    if (stillCurrent && settled) {
      self->owed_.erase(key);
      if (self->onSettled) self->onSettled(key);
    }
    // Only now, what was owed settled: a tick that waited for this visit takes over what runs there.
    if (self) {
      if (const auto mine = self->stopping_.find(key); mine != self->stopping_.end() && mine->second == stopping) {
        self->stopping_.erase(mine);
      }
    }
    stopping->cancel();
    if (!stillCurrent || settled) co_return;
  }
}

}  // namespace driftdial
