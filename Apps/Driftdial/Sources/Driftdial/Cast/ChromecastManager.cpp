#include "Driftdial/Cast/ChromecastManager.hpp"

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

// Qt's `emit` keyword is a macro; the cast package names a member so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#pragma pop_macro("emit")
#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Cast/CastExecutor.hpp"
#include "Driftdial/Cast/CastLaunchedApp.hpp"
#include "Driftdial/Cast/CastLoadSequence.hpp"
#include "Driftdial/Cast/CastStopSequence.hpp"
#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Concurrency/CancellableSleep.hpp"

namespace driftdial {

namespace asio = boost::asio;
using beamwright::CastDeviceDescriptor;
using beamwright::CastMediaItem;
using beamwright::CastSession;

namespace {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

QCoro::Task<> sleepOnMainThread(std::chrono::milliseconds delay, std::shared_ptr<platform::CancelToken> cancel) {
  auto sleeping = platform::sleepFor(delay, std::move(cancel));
  co_await std::move(sleeping);  // a cancelled wait is as good as a finished one
}

// Made on the cast executor, where the session's whole stack lives, and torn down there
// too, whichever thread lets go of it last (tasks on the main thread hold copies). If the
// executor is gone by then, the queued handler's destruction frees it.
asio::awaitable<std::shared_ptr<CastSession>> makeSession(asio::any_io_executor executor, CastDeviceDescriptor device,
                                                          ChromecastManager::MakeSession make) {
  auto owned =
      make ? make(executor, std::move(device))
           : std::make_unique<CastSession>(executor, std::move(device), ChromecastManager::sessionConfiguration(),
                                           CastSession::Observability::disabled());
  co_return std::shared_ptr<CastSession>(owned.release(), [executor](CastSession* released) {
    asio::post(executor, [session = std::unique_ptr<CastSession>(released)]() mutable { session.reset(); });
  });
}

// A session of its own for a visit to a device owed a stop (CastOwedStops).
QCoro::Task<std::shared_ptr<CastSession>> sessionForOwedStop(asio::any_io_executor executor,
                                                             CastDeviceDescriptor device,
                                                             ChromecastManager::MakeSession make) {
  auto making = onCastExecutor(executor, [executor, device, make] { return makeSession(executor, device, make); });
  auto session = co_await std::move(making);
  co_return session;
}

}  // namespace

ChromecastManager& ChromecastManager::shared() {
  static auto* manager = [] {
    auto executor = CastExecutor::shared().executor();
    beamwright::CastDiscovery::Configuration configuration;
    configuration.includeGroups = true;
    configuration.browseTimeout = std::nullopt;
    configuration.enableSSDPFallback = false;
    return new ChromecastManager(executor, beamwright::CastDiscovery::make(executor, configuration));
  }();
  return *manager;
}

ChromecastManager::ChromecastManager(asio::any_io_executor castExecutor,
                                     std::shared_ptr<beamwright::CastDiscovery> discovery, Sleep sleep,
                                     MakeSession makeSession)
    : castExecutor_(castExecutor),
      deviceList_(std::move(castExecutor), std::move(discovery)),
      sleep_(sleep ? std::move(sleep) : Sleep(sleepOnMainThread)),
      makeSession_(std::move(makeSession)),
      owedStops_(castExecutor_, sleep_, [executor = castExecutor_, make = makeSession_](CastDeviceDescriptor device) {
        return sessionForOwedStop(executor, std::move(device), make);
      }) {
  QPointer<ChromecastManager> self(this);
  deviceList_.onChange = [self] {
    if (self) self->changed();
  };
  deviceList_.onRemoved = [self](const std::string& deviceKey) {
    if (self) self->deviceRemoved(deviceKey);
  };
  deviceList_.onFound = [self](const std::string& deviceKey) {
    if (self) self->deviceFound(deviceKey);
  };
  owedStops_.onSettled = [self](const std::string& deviceKey) {
    if (self) self->owedStopSettled(deviceKey);
  };
  owedStops_.isHeld = [self](const std::string& deviceKey) { return self && self->holdsVisits(deviceKey); };
}

ChromecastManager::~ChromecastManager() {
  // Ends the watches' waits; their tasks then find the manager gone. The owed stops end their own.
  for (auto& [key, cast] : sessions_) cast.app->events->cancel();
}

beamwright::CastSessionTypes::Configuration ChromecastManager::sessionConfiguration() {
  return beamwright::CastSessionTypes::Configuration::make(10, 10, 5, true, 1.0, std::nullopt,
                                                           CastSession::StateRestorationPolicy::receiverAndMedia);
}

std::optional<CastMediaItem> ChromecastManager::mediaItem(const QUrl& url, const QString& title, bool isHLS) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  const auto parsed = boost::urls::parse_uri(text);  // a view into `text`
  if (!parsed) return std::nullopt;
  CastMediaItem item;
  item.contentURL = *parsed;
  item.contentType = isHLS ? "application/vnd.apple.mpegurl" : "audio/mpeg";
  item.streamType = beamwright::CastStreamType::live;
  item.metadata = beamwright::CastMediaMetadata::generic(title.toStdString(), std::nullopt, {});
  return item;
}

void ChromecastManager::changed() {
  if (onChange) onChange();
}

// ---- discovery ----

void ChromecastManager::startDiscoveryIfNeeded() { deviceList_.startIfNeeded(); }

void ChromecastManager::deviceRemoved(const std::string& deviceKey) {
  QPointer<ChromecastManager> self(this);
  changed();
  if (!self) return;
  failures_.erase(deviceKey);
  cancelPendingStart(deviceKey);
  if (castingTo_.count(deviceKey) != 0) stopSessionInternal(self, deviceKey);
  if (!self) return;
  if (auto stopping = stopping_.find(deviceKey); stopping != stopping_.end()) stopping->second.deviceRemoved = true;
}

void ChromecastManager::deviceFound(const std::string& deviceKey) {
  const auto& listed = deviceList_.devices();
  const auto device = std::find_if(listed.begin(), listed.end(),
                                   [&](const CastDeviceDescriptor& found) { return found.id.rawValue() == deviceKey; });
  if (device != listed.end()) {
    lastFound_[deviceKey] = *device;
    owedStops_.wake(deviceKey, *device);
  }
  // Its row is back: what is owed to it says so again (the list tells the views next).
  markIfOwed(deviceKey);
}

CastDeviceDescriptor ChromecastManager::whereFound(const std::string& deviceKey,
                                                   const CastDeviceDescriptor& otherwise) const {
  const auto found = lastFound_.find(deviceKey);
  return found != lastFound_.end() ? found->second : otherwise;
}

bool ChromecastManager::foundElsewhere(const std::string& deviceKey, const CastDeviceDescriptor& device) const {
  const auto found = whereFound(deviceKey, device);
  return found.host != device.host || found.port != device.port;
}

bool ChromecastManager::markIfOwed(const std::string& deviceKey) {
  if (!owedStops_.owes(deviceKey) || isStarting(deviceKey) || castingTo_.count(deviceKey) != 0 ||
      failures_.count(deviceKey) != 0) {
    return false;
  }
  failures_[deviceKey] = Failure::unreachable;
  return true;
}

void ChromecastManager::owedStopSettled(const std::string& deviceKey) {
  if (auto mark = failures_.find(deviceKey); mark != failures_.end() && mark->second == Failure::unreachable) {
    failures_.erase(mark);
    changed();
  }
}

// ---- casting ----

bool ChromecastManager::isStarting(const std::string& deviceKey) const {
  auto pending = pendingStarts_.find(deviceKey);
  return pending != pendingStarts_.end() && !pending->second.cancelled;
}

bool ChromecastManager::holdsVisits(const std::string& deviceKey) const {
  return isStarting(deviceKey) || castingTo_.count(deviceKey) != 0 || stopping_.count(deviceKey) != 0;
}

bool ChromecastManager::isIdle() const {
  return castingTo_.empty() && std::none_of(pendingStarts_.begin(), pendingStarts_.end(),
                                            [](const auto& pending) { return !pending.second.cancelled; });
}

void ChromecastManager::startCast(const QUrl& url, const QString& title, bool isHLS,
                                  const CastDeviceDescriptor& device) {
  const std::string key = device.id.rawValue();
  auto item = mediaItem(url, title, isHLS);
  if (!item) {
    qCWarning(lcCast) << "not a stream address the device can play:" << url;
    changed();  // the ticked row goes back to the manager's state
    return;
  }
  if (isIdle()) played_ = false;
  const bool hadFailure = failures_.erase(key) != 0;
  // What is owed to the device waits meanwhile (no visit STOPs anything there while the start is
  // under way), and ends once the device has answered the start.
  if (auto pending = pendingStarts_.find(key); pending != pendingStarts_.end()) {
    // One session per device: the start under way (or waiting for a stop) loads the latest stream.
    pending->second.item = std::move(*item);
    pending->second.cancelled = false;
  } else if (auto cast = sessions_.find(key); cast != sessions_.end()) {
    runLoad(this, key, cast->second.session, cast->second.app, std::move(*item), false);
  } else {
    auto& pending = pendingStarts_.emplace(key, PendingStart{std::move(*item), device}).first->second;
    // A stop still closing the device's last session goes first, and its end starts this one;
    // one waiting for a launch still under way does not hold it back: our LAUNCH takes that over.
    auto stopping = stopping_.find(key);
    if (stopping == stopping_.end() || stopping->second.waitsForLaunch) {
      pending.begun = true;
      runStartCast(this, device);
    }
  }
  if (hadFailure) changed();
}

bool ChromecastManager::cancelPendingStart(const std::string& deviceKey) {
  auto pending = pendingStarts_.find(deviceKey);
  if (pending == pendingStarts_.end()) return false;
  pending->second.cancelled = true;
  return true;
}

void ChromecastManager::stopFinished(const std::string& deviceKey, const std::shared_ptr<platform::CancelToken>& wait) {
  // A later stop, of the session that took this one's launch over, decides about the starts.
  auto stopping = stopping_.find(deviceKey);
  if (stopping == stopping_.end() || stopping->second.wait != wait) return;
  stopping_.erase(stopping);
  auto pending = pendingStarts_.find(deviceKey);
  if (pending == pendingStarts_.end() || pending->second.begun) return;
  if (pending->second.cancelled) {
    pendingStarts_.erase(pending);
    markIfOwed(deviceKey);
    changed();
    return;
  }
  pending->second.begun = true;
  runStartCast(this, pending->second.device);
}

void ChromecastManager::stopWaitsForLaunches(const std::string& deviceKey,
                                             const std::shared_ptr<platform::CancelToken>& wait, bool waits) {
  auto stopping = stopping_.find(deviceKey);
  if (stopping == stopping_.end() || stopping->second.wait != wait) return;
  stopping->second.waitsForLaunch = waits;
  if (!waits) return;
  // A start asked while this stop sent its STOPs need not wait any longer: its LAUNCH takes over.
  auto pending = pendingStarts_.find(deviceKey);
  if (pending == pendingStarts_.end() || pending->second.begun || pending->second.cancelled) return;
  pending->second.begun = true;
  runStartCast(this, pending->second.device);
}

void ChromecastManager::failedBeforePlayingIfSo() {
  if (isIdle() && !played_ && onFailedBeforePlaying) onFailedBeforePlaying();
}

QCoro::Task<> ChromecastManager::runStartCast(QPointer<ChromecastManager> self, CastDeviceDescriptor device) {
  const RunningTask counted(self);
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto makeSessionOf = self->makeSession_;
  const std::string key = device.id.rawValue();
  const auto stillWanted = [&] {
    if (!self) return false;
    auto pending = self->pendingStarts_.find(key);
    return pending != self->pendingStarts_.end() && !pending->second.cancelled;
  };
  // Every way out but success: the state is as before, and views resynchronise with it.
  const auto abandon = [&](std::optional<Failure> failure) {
    if (!self) return;
    // A failure counts only for a start still wanted; a stopped one just ends.
    const bool failed = failure && stillWanted();
    if (failed) self->failures_[key] = *failure;
    self->pendingStarts_.erase(key);
    // What was owed to the device stays owed, to the visits that follow.
    self->markIfOwed(key);
    QPointer<ChromecastManager> guard(self);
    self->changed();
    if (guard && failed) guard->failedBeforePlayingIfSo();
  };
  // A stopped start that was ticked again while its session closed: that tick revived it (the
  // pending start is still this task's), so it begins again in a session of its own.
  const auto startsAgain = [&] {
    if (!stillWanted()) return false;
    runStartCast(self, device);
    return true;
  };

  std::shared_ptr<CastSession> session;
  try {
    auto making = onCastExecutor(
        executor, [executor, device, makeSessionOf] { return makeSession(executor, device, makeSessionOf); });
    session = co_await std::move(making);
  } catch (const std::exception& error) {
    qCWarning(lcCast) << "no cast session:" << error.what();
    abandon(Failure::unreachable);
    co_return;
  }

  bool connected = false;
  try {
    auto connecting = onCastExecutor(executor, [session] { return session->connect(); });
    co_await std::move(connecting);
    connected = true;
  } catch (const CastExecutorStopped&) {
    co_return;
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast connect failed:" << error.what();
  }
  if (!connected || !stillWanted()) {
    const bool wanted = stillWanted();
    auto disconnecting = CastStopSequence::disconnect(executor, session);
    co_await std::move(disconnecting);
    if (!wanted && startsAgain()) co_return;
    abandon(connected ? std::nullopt : std::optional(Failure::unreachable));
    co_return;
  }

  // Watched from before the LAUNCH, so the status that reports our application is seen. A visit's
  // STOP already under way goes first, its visit let end (the device's acknowledgement and answer
  // each waited for a bounded time): a LAUNCH before it would keep our application there (a device
  // keeps a running application), and the STOP would end it after.
  std::shared_ptr<LaunchedApp> app;
  for (;;) {
    auto visiting = self->owedStops_.stopsOver(key);
    co_await std::move(visiting);
    if (!self) {
      auto disconnecting = CastStopSequence::disconnect(executor, session);
      co_await std::move(disconnecting);
      co_return;
    }
    try {
      auto watching = CastLaunchedApp::watching(executor, session);
      app = co_await std::move(watching);
    } catch (const std::exception&) {
      co_return;  // the executor stopped
    }
    // Checked again right before the LAUNCH below (nothing is awaited on the way to it).
    if (!self || !self->owedStops_.isStopping(key)) break;
    app->events->cancel();
    app->answered->cancel();
  }
  if (!stillWanted()) {
    app->events->cancel();
    app->answered->cancel();
    auto disconnecting = CastStopSequence::disconnect(executor, session);
    co_await std::move(disconnecting);
    if (startsAgain()) co_return;
    abandon(std::nullopt);
    co_return;
  }

  // The device's last session may still be stopping. A stop sending its STOPs or closing goes
  // first, as it would for a start asked then; one waiting for the device to answer its LAUNCHes
  // leaves what they still bring to our LAUNCH, and this session's stop waits for them too.
  if (auto stopping = self->stopping_.find(key); stopping != self->stopping_.end()) {
    if (!stopping->second.waitsForLaunch) {
      self->pendingStarts_.at(key).begun = false;  // begun again when that stop waits or ends
      app->events->cancel();
      app->answered->cancel();
      auto disconnecting = CastStopSequence::disconnect(executor, session);
      co_await std::move(disconnecting);
      co_return;
    }
    const auto& earlier = stopping->second.app;
    earlier->handedOver = true;
    app->inherited = earlier->inherited;
    app->inherited.push_back(earlier);
    app->stopped = earlier->stopped;
    stopping->second.wait->cancel();
  }

  // In the cast from the LAUNCH on: a stop from now on stops what it starts. Its LAUNCH takes over
  // what runs there: what is owed to the device now is owed no more once the device answers it
  // (until then the visits are held, and a start that fails or is stopped leaves it owed).
  if (auto owed = self->owedStops_.owedTo(key); !owed.empty()) {
    app->onStarted = [self, key, owed = std::move(owed)] {
      if (self) self->owedStops_.end(key, owed);
    };
  }
  auto item = std::move(self->pendingStarts_.at(key).item);
  self->pendingStarts_.erase(key);
  self->sessions_[key] = Cast{session, app};
  self->castingTo_.insert(key);
  self->changed();
  if (!self) {
    app->answered->cancel();  // no LAUNCH goes out
    co_return;
  }
  runWatch(self, key, session, app);
  runLaunch(self, key, session, app);
  auto loading = runLoad(self, key, std::move(session), std::move(app), std::move(item), true);
  co_await std::move(loading);
}

std::function<void(ChromecastManager::Failure)> ChromecastManager::endingOf(QPointer<ChromecastManager> self,
                                                                            std::string key, Session session) {
  return [self, key = std::move(key), session = std::move(session)](Failure failure) {
    if (!self) return;
    auto current = self->sessions_.find(key);
    if (current == self->sessions_.end() || current->second.session != session) return;
    if (failure == Failure::takenOver || failure == Failure::ended) {
      qCInfo(lcCast) << "our cast application left the device:"
                     << (failure == Failure::takenOver ? "replaced" : "stopped");
    }
    stopSessionInternal(self, key, failure);
  };
}

QCoro::Task<> ChromecastManager::runLaunch(QPointer<ChromecastManager> self, std::string key, Session session,
                                           std::shared_ptr<LaunchedApp> app) {
  const RunningTask counted(self);
  if (!self) {
    app->answered->cancel();  // no LAUNCH goes out
    co_return;
  }
  auto launching = CastLaunchedApp::launch(self->castExecutor_, session, app, endingOf(self, key, session));
  co_await std::move(launching);
}

QCoro::Task<> ChromecastManager::runWatch(QPointer<ChromecastManager> self, std::string key, Session session,
                                          std::shared_ptr<LaunchedApp> app) {
  const RunningTask counted(self);
  if (!self) co_return;
  auto watching = CastLaunchedApp::watch(self->castExecutor_, app, endingOf(self, key, std::move(session)));
  co_await std::move(watching);
}

QCoro::Task<> ChromecastManager::runLoad(QPointer<ChromecastManager> self, std::string key, Session session,
                                         std::shared_ptr<LaunchedApp> app, CastMediaItem item, bool afterLaunch) {
  const RunningTask counted(self);
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  // A stop (and perhaps a new cast) since the load began: no LOAD goes out any more, and that
  // session's outcome is not ours to report.
  const auto stillCurrent = [self, key, session] {
    if (!self) return false;
    auto current = self->sessions_.find(key);
    return current != self->sessions_.end() && current->second.session == session;
  };
  std::optional<Failure> failure;
  try {
    auto loading =
        CastLoadSequence::load(executor, self->sleep_, session, app, std::move(item), afterLaunch, stillCurrent);
    const bool loaded = co_await std::move(loading);
    if (!loaded) co_return;
  } catch (const CastExecutorStopped&) {
    co_return;
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast load failed:" << error.what();
    failure = CastLoadSequence::failureOf(std::current_exception());
  }
  if (failure) {
    // Ticked means playing: a device that does not play leaves the cast, saying why.
    if (stillCurrent()) stopSessionInternal(self, key, failure);
    co_return;
  }
  if (stillCurrent()) self->played_ = true;
  std::optional<beamwright::CastReceiverStatus> status;
  try {
    auto reading = onCastExecutor(executor, [session] { return session->receiverStatus(); });
    status = co_await std::move(reading);
  } catch (const std::exception&) {
    co_return;
  }
  if (!status || !stillCurrent()) co_return;
  self->volumes_[key] = static_cast<float>(status->volume.level);
  self->changed();
}

// ---- stopping ----

void ChromecastManager::stopCast(const std::string& deviceKey) {
  // A start still connecting: the stop wins, and the start ends without a cast. What is owed to the
  // device is still owed, and its row says so at once.
  if (cancelPendingStart(deviceKey)) {
    if (markIfOwed(deviceKey)) changed();
    return;
  }
  stopSessionInternal(this, deviceKey);
}

void ChromecastManager::stopAll() {
  bool marked = false;
  for (auto& [key, pending] : pendingStarts_) {
    pending.cancelled = true;
    marked = markIfOwed(key) || marked;
  }
  const auto keys = castingTo_;
  QPointer<ChromecastManager> self(this);
  if (marked) changed();
  for (const auto& key : keys) {
    if (!self) return;
    stopSessionInternal(self, key);
  }
}

QCoro::Task<bool> ChromecastManager::stopSessionInternal(QPointer<ChromecastManager> self, std::string key,
                                                         std::optional<Failure> failure) {
  const RunningTask counted(self);
  if (!self) co_return false;
  auto found = self->sessions_.find(key);
  if (found == self->sessions_.end()) co_return false;
  const auto executor = self->castExecutor_;
  const auto sleep = self->sleep_;
  const Cast cast = found->second;
  // Out of the cast at once: the row unticks now, and a new start waits for this stop to end
  // (or, while the stop waits for the device to answer our LAUNCHes, takes them over).
  self->sessions_.erase(found);
  self->castingTo_.erase(key);
  self->volumes_.erase(key);
  if (failure) self->failures_[key] = *failure;
  const auto wait = platform::CancelToken::make();
  const auto stoppedBefore = *cast.app->stopped;
  self->stopping_[key] = StopUnderWay{wait, cast.app, false};
  self->changed();
  if (self && failure) self->failedBeforePlayingIfSo();
  // Taken before a STOP goes out: a channel given up since then holding one threw it away.
  auto marking = CastStopSequence::writeMark(executor, cast.session);
  const auto mark = co_await std::move(marking);

  // Our application goes at once; then, while a LAUNCH of ours is still out, the device may
  // start another for it (or report ours only now): each is stopped as it becomes known. A
  // start asked meanwhile takes the LAUNCHes over, and with them what they still bring.
  // Cancelled once the stop has waited launchWatch for answers, by the manager's own clock.
  std::shared_ptr<platform::CancelToken> bound;
  const auto startBound = [&] {
    if (bound) return;
    bound = platform::CancelToken::make();
    CastStopSequence::bound(sleep, bound);
  };
  bool gone = false;  // the device could not be reached again for a STOP that did not go out
  while (!cast.app->handedOver) {
    // An answer that comes while the STOPs go out may name one more to stop.
    const bool answeredBefore = cast.app->allAnswered();
    auto stopping = CastStopSequence::stopOurs(executor, cast.session, cast.app);
    const bool allSent = co_await std::move(stopping);
    if (wait->isCancelled() || (bound && bound->isCancelled())) break;
    if (!allSent) {
      // The session stays while an application of ours may run on: its STOP goes again once the
      // session is connected, until the bound. A device that cannot be reached again is gone for
      // the stop, which ends there rather than hold the device's next tick until the bound.
      startBound();
      auto pausing = sleep(CastStopSequence::stopRetryDelay, nullptr);
      co_await std::move(pausing);
      // Found at another address since the session began (a new lease, say): the one the session
      // knows is no use, and the attempt goes where discovery last found it, below.
      if (self && self->foundElsewhere(key, cast.session->device())) {
        gone = true;
        break;
      }
      auto reconnecting = CastStopSequence::reconnect(executor, cast.session);
      const bool reachable = co_await std::move(reconnecting);
      if (!reachable) {
        gone = true;
        break;
      }
      continue;
    }
    if (answeredBefore) break;
    if (cast.app->allAnswered()) continue;
    startBound();
    if (self) self->stopWaitsForLaunches(key, wait, true);
    auto waiting = CastStopSequence::waitForNews(cast.app, wait, bound);
    co_await std::move(waiting);
    if (self) self->stopWaitsForLaunches(key, wait, false);
  }
  // Taken over: the session stays until its LAUNCH is answered, so that the start that took it
  // over learns what the answer names.
  if (cast.app->handedOver) {
    auto answering = CastStopSequence::waitForAnswer(cast.app, bound);
    co_await std::move(answering);
  }
  if (bound) bound->cancel();  // ends the bound's sleep
  // What an untick leaves owed: the STOPs that could not go out and, unless the device
  // acknowledged them, those that did. A launch taken over is the later start's to stop; a cast
  // that ended by a failure has its row's reason already.
  std::set<std::string> owed;
  if (!cast.app->handedOver && !failure) {
    for (const auto& id : CastStopSequence::toStop(*cast.app, *cast.app->stopped)) owed.insert(id.rawValue());
    std::set<std::string> sent;
    std::set_difference(cast.app->stopped->begin(), cast.app->stopped->end(), stoppedBefore.begin(),
                        stoppedBefore.end(), std::inserter(sent, sent.end()));
    bool confirmed = !gone;
    if (!gone && !sent.empty()) {
      auto confirming = CastStopSequence::confirm(executor, cast.session, mark);
      confirmed = co_await std::move(confirming);
    }
    if (!confirmed) owed.insert(sent.begin(), sent.end());
  }
  auto disconnecting = CastStopSequence::disconnect(executor, cast.session);
  co_await std::move(disconnecting);
  cast.app->events->cancel();
  if (!self) co_return true;
  // Not reached where the session went, and found elsewhere (before the untick or since): the
  // untick's own attempt goes there, on a session of its own, as a visit would. The stop under way
  // holds a tick back meanwhile, so the STOP may go.
  if (gone && !owed.empty() && self->foundElsewhere(key, cast.session->device())) {
    auto attempting = self->owedStops_.visit(self->whereFound(key, cast.session->device()), owed, [] { return true; });
    if (co_await std::move(attempting)) owed.clear();
    if (!self) co_return true;
  }
  // An untick that could not reach the device says so, as a tick does: our application may run on
  // there, and the stop is owed to the device. A tick since then reports for itself, and ends what
  // is owed once the device answers it; a device that left the list has no row to say it until it
  // is found again.
  const auto stopping = self->stopping_.find(key);
  const bool removed =
      stopping != self->stopping_.end() && stopping->second.wait == wait && stopping->second.deviceRemoved;
  if (!owed.empty()) self->owedStops_.owe(key, self->whereFound(key, cast.session->device()), std::move(owed));
  // Also what a start the device did not answer left owed.
  if (!removed && self->markIfOwed(key)) {
    self->changed();
    if (!self) co_return true;
  }
  self->stopFinished(key, wait);
  co_return true;
}

// ---- volume ----

void ChromecastManager::setVolume(float value, const std::string& deviceKey) {
  const float level = std::clamp(value, 0.0F, 1.0F);
  volumes_[deviceKey] = level;
  QPointer<ChromecastManager> self(this);
  changed();
  if (!self) return;
  if (auto cast = sessions_.find(deviceKey); cast != sessions_.end()) {
    runSetVolume(self, cast->second.session, static_cast<double>(level));
  }
}

QCoro::Task<> ChromecastManager::runSetVolume(QPointer<ChromecastManager> self, Session session, double level) {
  if (!self) co_return;
  const RunningTask counted(self);
  const auto executor = self->castExecutor_;
  try {
    auto sending = onCastExecutor(executor, [session, level] { return session->receiver()->setVolume(level); });
    co_await std::move(sending);
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast volume not sent:" << error.what();  // the local value stays
  }
}

}  // namespace driftdial
