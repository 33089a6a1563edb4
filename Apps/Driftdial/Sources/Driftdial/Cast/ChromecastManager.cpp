#include "Driftdial/Cast/ChromecastManager.hpp"

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "Beamwright/Public/Core/CastError.hpp"
// Qt's `emit` keyword is a macro; the cast package names a member so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#pragma pop_macro("emit")
#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Cast/CastExecutor.hpp"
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

bool isNoActiveMediaSession(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return std::string_view(error.what()).find("noActiveMediaSession") != std::string_view::npos;
  } catch (...) {
    return false;
  }
}

// A device answers a LOAD that comes right after the launch so while its player is not
// ready yet; any other refusal stands.
bool isPlayerNotReady(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const beamwright::CastError& error) {
    return error.kind() == beamwright::CastError::Kind::requestFailed && error.message() == "INVALID_MEDIA_SESSION_ID";
  } catch (...) {
    return false;
  }
}

// What a load that failed for good tells the listener: the device's own refusal, an
// application (or player) that never came up, or a device that did not answer.
ChromecastManager::Failure loadFailure(const std::exception_ptr& failure) {
  if (isPlayerNotReady(failure)) return ChromecastManager::Failure::notStarted;
  try {
    std::rethrow_exception(failure);
  } catch (const beamwright::CastError& error) {
    switch (error.kind()) {
      case beamwright::CastError::Kind::loadFailed:
      case beamwright::CastError::Kind::requestFailed:
        return ChromecastManager::Failure::refused;
      case beamwright::CastError::Kind::noActiveMediaSession:
        return ChromecastManager::Failure::notStarted;
      default:
        return ChromecastManager::Failure::unreachable;
    }
  } catch (...) {
    return ChromecastManager::Failure::unreachable;
  }
}

beamwright::CastMediaController::LoadOptions loadOptions() {
  beamwright::CastMediaController::LoadOptions options;
  options.autoplay = true;
  return options;
}

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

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
    : castExecutor_(std::move(castExecutor)),
      discovery_(std::move(discovery)),
      sleep_(sleep ? std::move(sleep) : Sleep(sleepOnMainThread)),
      makeSession_(std::move(makeSession)) {}

ChromecastManager::~ChromecastManager() {
  // Ends the loops' waits; their tasks then find the manager gone.
  if (events_) events_->cancel();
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

void ChromecastManager::startDiscoveryIfNeeded() {
  if (discoveryStarted_) return;
  discoveryStarted_ = true;
  runDiscovery(this);
}

QCoro::Task<> ChromecastManager::runDiscovery(QPointer<ChromecastManager> self) {
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto discovery = self->discovery_;
  try {
    auto starting = onCastExecutor(executor, [discovery] { return discovery->startIfNeeded(); });
    co_await std::move(starting);
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast discovery did not start:" << error.what();
    if (self) self->discoveryStarted_ = false;
    co_return;
  }
  // Subscribe before copying the table: a device found in between then still
  // arrives as an event (applying it twice changes nothing).
  std::shared_ptr<beamwright::UnboundedStream<Event>> events;
  std::vector<CastDeviceDescriptor> devices;
  try {
    auto subscribing = onCastExecutor(executor, [discovery] { return discovery->events(); });
    events = std::make_shared<beamwright::UnboundedStream<Event>>(co_await std::move(subscribing));
    auto listing = onCastExecutor(executor, [discovery] { return discovery->devices(); });
    devices = co_await std::move(listing);
  } catch (const std::exception& error) {
    qCWarning(lcCast) << "cast discovery unreadable:" << error.what();
    co_return;
  }
  if (!self) co_return;
  self->devices_ = std::move(devices);
  self->changed();
  if (!self) co_return;
  self->events_ = events;
  runEventLoop(self, std::move(events));
}

QCoro::Task<> ChromecastManager::runEventLoop(QPointer<ChromecastManager> self,
                                              std::shared_ptr<beamwright::UnboundedStream<Event>> events) {
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  for (;;) {
    std::optional<Event> event;
    try {
      auto next = onCastExecutor(executor, [events] { return events->next(); });
      event = co_await std::move(next);
    } catch (const std::exception&) {
      co_return;  // the executor stopped
    }
    if (!self || !event) co_return;
    self->apply(*event);
  }
}

void ChromecastManager::apply(const Event& event) {
  std::visit(Overloaded{
                 [this](const Event::DeviceUpserted& upserted) {
                   auto known = std::find_if(devices_.begin(), devices_.end(), [&](const CastDeviceDescriptor& device) {
                     return device.id == upserted.device.id;
                   });
                   if (known != devices_.end()) {
                     *known = upserted.device;
                   } else {
                     devices_.push_back(upserted.device);
                   }
                   changed();
                 },
                 [this](const Event::DeviceRemoved& removed) {
                   std::erase_if(devices_, [&](const CastDeviceDescriptor& device) { return device.id == removed.id; });
                   QPointer<ChromecastManager> self(this);
                   changed();
                   if (!self) return;
                   const std::string key = removed.id.rawValue();
                   failures_.erase(key);
                   cancelPendingStart(key);
                   if (castingTo_.count(key) != 0) stopSessionInternal(self, key);
                 },
                 [](const auto&) {},
             },
             event.value);
}

// ---- casting ----

bool ChromecastManager::isStarting(const std::string& deviceKey) const {
  auto pending = pendingStarts_.find(deviceKey);
  return pending != pendingStarts_.end() && !pending->second.cancelled;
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
    changed();
    return;
  }
  pending->second.begun = true;
  runStartCast(this, pending->second.device);
}

void ChromecastManager::failedBeforePlayingIfSo() {
  if (isIdle() && !played_ && onFailedBeforePlaying) onFailedBeforePlaying();
}

namespace {

// The session's status events from now on. Shared, not by value: see nextReceiverStatus().
asio::awaitable<std::shared_ptr<beamwright::UnboundedStream<CastSession::StateEvent>>> watchStatuses(
    std::shared_ptr<CastSession> session) {
  auto subscribing = session->stateEvents();
  co_return std::make_shared<beamwright::UnboundedStream<CastSession::StateEvent>>(co_await std::move(subscribing));
}

// The next receiver status in `events`, null at their end. Shared, not by value: a large
// value in asio's spawn frame sets off g++ 12's false -Wmismatched-new-delete.
asio::awaitable<std::shared_ptr<const beamwright::CastReceiverStatus>> nextReceiverStatus(
    std::shared_ptr<beamwright::UnboundedStream<CastSession::StateEvent>> events) {
  for (;;) {
    auto next = events->next();
    auto event = co_await std::move(next);
    if (!event) co_return nullptr;
    if (const auto* status = event->receiverStatus()) {
      co_return std::make_shared<const beamwright::CastReceiverStatus>(*status);
    }
  }
}

// What an answer to our LAUNCH tells: refused, not sent, or nothing yet (no answer in time:
// the device may still start it, which the load's and the stop's waits see).
std::optional<ChromecastManager::Failure> launchFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const beamwright::CastError& error) {
    switch (error.kind()) {
      case beamwright::CastError::Kind::requestFailed:
      case beamwright::CastError::Kind::loadFailed:
        return ChromecastManager::Failure::launchRefused;
      case beamwright::CastError::Kind::timeout:
        return std::nullopt;
      default:
        return ChromecastManager::Failure::unreachable;
    }
  } catch (...) {
    return ChromecastManager::Failure::unreachable;
  }
}

}  // namespace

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
    QPointer<ChromecastManager> guard(self);
    self->changed();
    if (guard && failed) guard->failedBeforePlayingIfSo();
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
    auto disconnecting = disconnect(executor, session);
    co_await std::move(disconnecting);
    abandon(connected ? std::nullopt : std::optional(Failure::unreachable));
    co_return;
  }

  // Watched from before the LAUNCH, so the status that reports our application is seen.
  auto app = std::make_shared<LaunchedApp>();
  app->reported = platform::CancelToken::make();
  try {
    auto watching = onCastExecutor(executor, [session] { return watchStatuses(session); });
    app->events = co_await std::move(watching);
  } catch (const std::exception&) {
    co_return;  // the executor stopped
  }
  if (!stillWanted()) {
    app->events->cancel();
    auto disconnecting = disconnect(executor, session);
    co_await std::move(disconnecting);
    abandon(std::nullopt);
    co_return;
  }

  // In the cast from the LAUNCH on: a stop from now on stops what it starts.
  auto item = std::move(self->pendingStarts_.at(key).item);
  self->pendingStarts_.erase(key);
  self->sessions_[key] = Cast{session, app};
  self->castingTo_.insert(key);
  // The LAUNCH below takes over a launch an earlier stop of the device still waits for.
  if (auto stopping = self->stopping_.find(key); stopping != self->stopping_.end()) stopping->second.wait->cancel();
  self->changed();
  if (!self) co_return;
  runWatch(self, key, session, app);
  runLaunch(self, key, session, app);
  auto loading = runLoad(self, key, std::move(session), std::move(app), std::move(item), true);
  co_await std::move(loading);
}

QCoro::Task<> ChromecastManager::runLaunch(QPointer<ChromecastManager> self, std::string key, Session session,
                                           std::shared_ptr<LaunchedApp> app) {
  const RunningTask counted(self);
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  std::optional<Failure> failure;
  try {
    auto launching = onCastExecutor(executor, [session] {
      return session->receiver()->launchAndAwaitReply(beamwright::CastAppID::defaultMediaReceiver());
    });
    co_await std::move(launching);
    co_return;
  } catch (const CastExecutorStopped&) {
    co_return;
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast launch failed:" << error.what();
    failure = launchFailure(std::current_exception());
  }
  if (!failure || app->sessionID || app->gone) co_return;
  app->gone = failure;
  app->reported->cancel();
  if (!self) co_return;
  auto current = self->sessions_.find(key);
  if (current != self->sessions_.end() && current->second.session == session) {
    stopSessionInternal(self, key, failure);
  }
}

QCoro::Task<> ChromecastManager::runWatch(QPointer<ChromecastManager> self, std::string key, Session session,
                                          std::shared_ptr<LaunchedApp> app) {
  const RunningTask counted(self);
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto events = app->events;
  for (;;) {
    std::shared_ptr<const beamwright::CastReceiverStatus> status;
    try {
      auto next = onCastExecutor(executor, [events] { return nextReceiverStatus(events); });
      status = co_await std::move(next);
    } catch (const std::exception&) {
      co_return;  // the executor stopped
    }
    if (!status) co_return;
    if (app->gone) continue;
    const auto& running = status->app;
    if (!app->sessionID) {
      // A LAUNCH of the application that runs keeps it: new or not, the default media
      // receiver is ours now (our LOAD puts our stream into it). Until it shows, what
      // else the device reports is the launch still under way.
      if (running && running->appID == beamwright::CastAppID::defaultMediaReceiver() && running->sessionID) {
        app->sessionID = running->sessionID;
        app->reported->cancel();
      }
      continue;
    }
    if (running && running->sessionID == app->sessionID) continue;
    app->gone = running ? Failure::takenOver : Failure::ended;
    app->reported->cancel();
    if (!self) co_return;
    auto current = self->sessions_.find(key);
    if (current != self->sessions_.end() && current->second.session == session) {
      qCInfo(lcCast) << "our cast application left the device:" << (running ? "replaced" : "stopped");
      stopSessionInternal(self, key, app->gone);
    }
  }
}

QCoro::Task<> ChromecastManager::runLoad(QPointer<ChromecastManager> self, std::string key, Session session,
                                         std::shared_ptr<LaunchedApp> app, CastMediaItem item, bool afterLaunch) {
  const RunningTask counted(self);
  if (!self) co_return;
  const auto executor = self->castExecutor_;
  const auto sleep = self->sleep_;
  if (afterLaunch) {
    auto settling = sleep(launchSettleDelay, nullptr);
    co_await std::move(settling);
  }
  std::optional<Failure> failure;
  try {
    auto loading = loadWithRetry(executor, sleep, session, app, std::move(item), afterLaunch);
    co_await std::move(loading);
  } catch (const CastExecutorStopped&) {
    co_return;
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast load failed:" << error.what();
    failure = loadFailure(std::current_exception());
  }
  // A stop (and perhaps a new cast) since the load: that session's outcome is not ours to report.
  const auto stillCurrent = [&] {
    if (!self) return false;
    auto current = self->sessions_.find(key);
    return current != self->sessions_.end() && current->second.session == session;
  };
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

QCoro::Task<> ChromecastManager::loadWithRetry(asio::any_io_executor executor, Sleep sleep, Session session,
                                               std::shared_ptr<LaunchedApp> app, CastMediaItem item, bool afterLaunch) {
  // Shared, not captured by value: a large capture in asio's spawn frame sets off g++ 12's
  // false -Wmismatched-new-delete about the frame allocator.
  const auto shared = std::make_shared<const CastMediaItem>(std::move(item));
  auto delay = firstLoadRetryDelay;
  // Since the LAUNCH, counted in the waits themselves so that it scales with them.
  std::chrono::milliseconds sinceLaunch = launchSettleDelay;
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      // The device's answer decides: a refused LOAD throws here.
      auto loading = onCastExecutor(
          executor, [session, shared] { return session->media()->loadAndAwaitReply(*shared, loadOptions()); });
      co_await std::move(loading);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Until the device reports the launched application, a load has nowhere to go; right
    // after, its player may not take one yet. Our application gone (refused, replaced): no use.
    if (app->gone || !(isNoActiveMediaSession(failure) || isPlayerNotReady(failure))) {
      std::rethrow_exception(failure);
    }
    if (attempt < maxLoadAttempts) {
      auto waiting = sleep(delay, nullptr);
      co_await std::move(waiting);
      sinceLaunch += delay;
      delay *= 2;
      continue;
    }
    // The retries are spent and the device has not reported our application yet: a slow
    // device still gets until the launch bound, and the load goes out when it is up.
    const std::chrono::milliseconds bound = launchReportDeadline;
    if (!afterLaunch || app->sessionID || sinceLaunch >= bound) std::rethrow_exception(failure);
    auto waiting = sleep(bound - sinceLaunch, app->reported);
    co_await std::move(waiting);
    sinceLaunch = bound;
    if (!app->sessionID || app->gone) std::rethrow_exception(failure);
    // Up now: the retries start over for its player.
    attempt = 0;
    delay = firstLoadRetryDelay;
  }
}

QCoro::Task<> ChromecastManager::disconnect(asio::any_io_executor executor, Session session) {
  try {
    auto disconnecting =
        onCastExecutor(executor, [session] { return session->disconnect(CastSession::DisconnectReason::requested); });
    co_await std::move(disconnecting);
  } catch (const std::exception&) {
    // Never fails otherwise: the executor stopped.
  }
}

// ---- stopping ----

void ChromecastManager::stopCast(const std::string& deviceKey) {
  // A start still connecting: the stop wins, and the start ends without a cast.
  if (cancelPendingStart(deviceKey)) return;
  stopSessionInternal(this, deviceKey);
}

void ChromecastManager::stopAll() {
  for (auto& [key, pending] : pendingStarts_) pending.cancelled = true;
  const auto keys = castingTo_;
  QPointer<ChromecastManager> self(this);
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
  // (or, while the stop waits for a launch, takes that launch over).
  self->sessions_.erase(found);
  self->castingTo_.erase(key);
  self->volumes_.erase(key);
  if (failure) self->failures_[key] = *failure;
  const auto wait = platform::CancelToken::make();
  // The LAUNCH is out: stopping now would come before the application and leave it running.
  const bool waitsForLaunch = !cast.app->sessionID && !cast.app->gone;
  self->stopping_[key] = StopUnderWay{wait, waitsForLaunch};
  self->changed();
  if (self && failure) self->failedBeforePlayingIfSo();

  if (waitsForLaunch) {
    QObject::connect(cast.app->reported.get(), &platform::CancelToken::cancelled, wait.get(),
                     [token = wait.get()] { token->cancel(); });
    // A launch we gave up on is watched longer, so that it does not run on with no sender.
    const std::chrono::milliseconds bound =
        failure == Failure::notStarted ? std::chrono::milliseconds(lateLaunchWatch) : launchReportDeadline;
    auto waiting = sleep(bound, wait);
    co_await std::move(waiting);
    if (self) {
      auto stopping = self->stopping_.find(key);
      if (stopping != self->stopping_.end() && stopping->second.wait == wait) stopping->second.waitsForLaunch = false;
    }
  }
  auto stopping = stopApplication(executor, cast.session, cast.app);
  co_await std::move(stopping);
  if (!self) co_return true;
  self->stopFinished(key, wait);
  co_return true;
}

QCoro::Task<> ChromecastManager::stopApplication(asio::any_io_executor executor, Session session,
                                                 std::shared_ptr<LaunchedApp> app) {
  // Only ours, by its session id: another sender's application is none of our business.
  if (app->sessionID && !app->gone) {
    const auto sessionID = *app->sessionID;
    try {
      auto stopping = onCastExecutor(executor, [session, sessionID] { return session->receiver()->stop(sessionID); });
      co_await std::move(stopping);
    } catch (const CastExecutorStopped&) {
      co_return;
    } catch (const std::exception& error) {
      qCInfo(lcCast) << "cast stop not sent:" << error.what();
    }
  }
  auto disconnecting = disconnect(executor, session);
  co_await std::move(disconnecting);
  app->events->cancel();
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
