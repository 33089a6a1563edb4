// CastSession: namespace handler and controller registration, and the three
// fan-out tasks that feed them.

#include "Beamwright/Internal/Session/CastNamespaceEventMapping.hpp"
#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Support/CastLog.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Public/Controllers/PlugIns/CastSessionController.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

#include <boost/asio/post.hpp>
#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace beamwright {

namespace asio = boost::asio;

namespace {

constexpr std::string_view logArea = "Beamwright.CastSession";

// Handlers and controllers have no way to report a failure; one that throws
// anyway is logged and the fan-out goes on with the next one. `call` makes the
// awaitable inside the try: an override that is a plain function may throw
// before it hands one back.
template <class Call>
asio::awaitable<void> callQuietly(Call call, const char* what) {
  try {
    auto running = call();
    co_await std::move(running);
  } catch (...) {
    castLogFailure(logArea, what, std::current_exception(), CastLogLevel::warning);
  }
}

template <class Token, class Value>
std::shared_ptr<Value> takeEntry(std::vector<std::pair<Token, std::shared_ptr<Value>>>& registry,
                                 const boost::uuids::uuid& id) {
  const auto found =
      std::find_if(registry.begin(), registry.end(), [&](const auto& entry) { return entry.first.rawValue == id; });
  if (found == registry.end()) {
    return nullptr;
  }
  auto value = std::move(found->second);
  registry.erase(found);
  return value;
}

}  // namespace

// One fan-out: a task that awaits each event of its subscription and hands it
// to the handlers of a snapshot, one after another. Stopping it cancels the
// subscription instead of the task, so a delivery already begun still reaches
// the rest of its snapshot; the task ends at its next wait.
struct CastSession::Fanout {
  std::function<void()> cancelSubscription;
  TaskHandle task;

  void stop() {
    if (auto cancel = std::exchange(cancelSubscription, {})) {
      cancel();
    }
  }

  template <class Event>
  using Deliver = asio::awaitable<void> (*)(CastSession&, Event);

  template <class Event>
  static std::shared_ptr<Fanout> start(CastSession& session, UnboundedStream<Event> events, Deliver<Event> deliver,
                                       const char* name) {
    auto fanout = std::make_shared<Fanout>();
    auto subscription = std::make_shared<UnboundedStream<Event>>(std::move(events));
    fanout->cancelSubscription = [weak = std::weak_ptr<UnboundedStream<Event>>(subscription)] {
      if (auto stream = weak.lock()) {
        stream->cancel();
      }
    };
    fanout->task =
        TaskHandle::spawn(session.runtime_->executor(),
                          run<Event>(session.strongSelf(), &session, std::move(subscription), deliver), name);
    // Keep only the fan-outs that still run.
    auto& started = session.startedFanouts_;
    started.erase(std::remove_if(started.begin(), started.end(), [](const auto& f) { return f->task.isFinished(); }),
                  started.end());
    started.push_back(fanout);
    return fanout;
  }

  template <class Event>
  static asio::awaitable<void> run([[maybe_unused]] std::shared_ptr<CastSession> keepAlive, CastSession* session,
                                   std::shared_ptr<UnboundedStream<Event>> subscription, Deliver<Event> deliver) {
    for (;;) {
      // Named awaitables: see RaceFirst.hpp on g++ 12 and co_await temporaries.
      auto waiting = subscription->next();
      auto event = co_await std::move(waiting);
      if (!event) {
        co_return;
      }
      auto delivering = deliver(*session, std::move(*event));
      co_await std::move(delivering);
    }
  }

  static asio::awaitable<void> deliverNamespaceEvent(CastSession& session, CastNamespaceInboundEvent inbound) {
    const auto event = namespaceEvent(inbound);
    std::vector<std::shared_ptr<CastSessionNamespaceHandler>> snapshot;
    snapshot.reserve(session.namespaceHandlers_.size());
    for (const auto& [token, handler] : session.namespaceHandlers_) snapshot.push_back(handler);
    for (const auto& handler : snapshot) {
      const auto channel = handler->namespace_();
      if (channel && *channel != event.namespace_) {
        continue;
      }
      auto call = callQuietly([&] { return handler->handle(event, session); }, "namespace handler failed");
      co_await std::move(call);
    }
  }

  static asio::awaitable<void> deliverConnectionEvent(CastSession& session, ConnectionEvent event) {
    for (const auto& controller : controllerSnapshot(session)) {
      auto call = callQuietly([&] { return controller->handleConnectionEvent(event, session); },
                              "controller failed on connection");
      co_await std::move(call);
    }
  }

  static asio::awaitable<void> deliverStateEvent(CastSession& session, StateEvent event) {
    for (const auto& controller : controllerSnapshot(session)) {
      auto call =
          callQuietly([&] { return controller->handleStateEvent(event, session); }, "controller failed on state");
      co_await std::move(call);
    }
  }

  static std::vector<std::shared_ptr<CastSessionController>> controllerSnapshot(const CastSession& session) {
    std::vector<std::shared_ptr<CastSessionController>> snapshot;
    snapshot.reserve(session.registeredControllers_.size());
    for (const auto& [token, controller] : session.registeredControllers_) snapshot.push_back(controller);
    return snapshot;
  }
};

CastSession::~CastSession() {
  // Only reached with registrations left when the session is not owned by a
  // shared_ptr (the fan-outs hold such a session): stop them.
  for (const auto& fanout : startedFanouts_) {
    fanout->stop();
  }
  // The last handle is gone: nothing may keep the channel, or a connect still
  // pending, going. On the executor, since a session may be let go anywhere.
  asio::post(runtime_->executor(), [runtime = runtime_] { runtime->shutDown(); });
}

std::shared_ptr<CastSession> CastSession::strongSelf() { return weak_from_this().lock(); }

bool CastSession::hasFanoutTasks() const {
  return std::any_of(startedFanouts_.begin(), startedFanouts_.end(),
                     [](const auto& fanout) { return !fanout->task.isFinished(); });
}

asio::awaitable<CastSession::NamespaceHandlerToken> CastSession::registerNamespaceHandler(
    std::shared_ptr<CastSessionNamespaceHandler> handler) {
  const NamespaceHandlerToken token{boost::uuids::random_generator()()};
  namespaceHandlers_.emplace_back(token, std::move(handler));
  startNamespaceHandlerFanoutIfNeeded();
  co_return token;
}

asio::awaitable<CastSession::ControllerToken> CastSession::registerController(
    std::shared_ptr<CastSessionController> controller) {
  const auto id = boost::uuids::random_generator()();
  namespaceHandlers_.emplace_back(NamespaceHandlerToken{id}, controller);
  registeredControllers_.emplace_back(ControllerToken{id}, controller);
  startNamespaceHandlerFanoutIfNeeded();
  startControllerFanoutIfNeeded();
  auto told = callQuietly([&] { return controller->didRegister(*this); }, "controller failed on registration");
  co_await std::move(told);
  co_return ControllerToken{id};
}

asio::awaitable<std::vector<CastSession::ControllerToken>> CastSession::registerControllers(
    std::vector<std::shared_ptr<CastSessionController>> controllers) {
  std::vector<ControllerToken> tokens;
  tokens.reserve(controllers.size());
  for (auto& controller : controllers) {
    auto registering = registerController(std::move(controller));
    tokens.push_back(co_await std::move(registering));
  }
  co_return tokens;
}

asio::awaitable<void> CastSession::unregisterNamespaceHandler(NamespaceHandlerToken token) {
  auto controller = takeEntry(registeredControllers_, token.rawValue);
  takeEntry(namespaceHandlers_, token.rawValue);
  if (namespaceHandlers_.empty()) {
    stopNamespaceHandlerFanout();
  }
  if (!controller) {
    co_return;
  }
  stopControllerFanoutIfNeeded(false);
  // Told after it has left both registries.
  auto told = callQuietly([&] { return controller->willUnregister(*this); }, "controller failed on removal");
  co_await std::move(told);
}

asio::awaitable<void> CastSession::unregisterNamespaceHandler(ControllerToken token) {
  auto removing = unregisterNamespaceHandler(NamespaceHandlerToken{token.rawValue});
  co_await std::move(removing);
}

asio::awaitable<void> CastSession::unregisterController(ControllerToken token) {
  if (auto controller = takeEntry(registeredControllers_, token.rawValue)) {
    // Told while it is still a namespace handler.
    auto told = callQuietly([&] { return controller->willUnregister(*this); }, "controller failed on removal");
    co_await std::move(told);
  }
  takeEntry(namespaceHandlers_, token.rawValue);
  if (namespaceHandlers_.empty()) {
    stopNamespaceHandlerFanout();
  }
  stopControllerFanoutIfNeeded(false);
}

asio::awaitable<void> CastSession::unregisterControllers(std::vector<ControllerToken> tokens) {
  for (const auto& token : tokens) {
    auto removing = unregisterController(token);
    co_await std::move(removing);
  }
}

asio::awaitable<void> CastSession::removeAllNamespaceHandlers() {
  std::vector<std::shared_ptr<CastSessionController>> former;
  former.reserve(registeredControllers_.size());
  for (auto& [token, controller] : registeredControllers_) former.push_back(std::move(controller));
  registeredControllers_.clear();
  namespaceHandlers_.clear();
  stopNamespaceHandlerFanout();
  stopControllerFanoutIfNeeded(true);
  for (const auto& controller : former) {
    auto told = callQuietly([&] { return controller->willUnregister(*this); }, "controller failed on removal");
    co_await std::move(told);
  }
}

void CastSession::startNamespaceHandlerFanoutIfNeeded() {
  if (namespaceHandlerFanout_ || namespaceHandlers_.empty()) {
    return;
  }
  // Subscribed before this returns, so every later message reaches the handlers.
  namespaceHandlerFanout_ = Fanout::start<CastNamespaceInboundEvent>(*this, runtime_->namespaceEvents(std::nullopt),
                                                                     &Fanout::deliverNamespaceEvent,
                                                                     "Beamwright.CastSession.namespaceFanout");
}

void CastSession::startControllerFanoutIfNeeded() {
  if (registeredControllers_.empty()) {
    return;
  }
  if (!controllerConnectionFanout_) {
    controllerConnectionFanout_ =
        Fanout::start<ConnectionEvent>(*this, runtime_->connection()->events(), &Fanout::deliverConnectionEvent,
                                       "Beamwright.CastSession.connectionFanout");
  }
  if (!controllerStateFanout_) {
    controllerStateFanout_ = Fanout::start<StateEvent>(
        *this, runtime_->stateStore()->events(), &Fanout::deliverStateEvent, "Beamwright.CastSession.stateFanout");
  }
}

void CastSession::stopControllerFanoutIfNeeded(bool force) {
  if (!force && !registeredControllers_.empty()) {
    return;
  }
  if (auto fanout = std::exchange(controllerConnectionFanout_, nullptr)) {
    fanout->stop();
  }
  if (auto fanout = std::exchange(controllerStateFanout_, nullptr)) {
    fanout->stop();
  }
}

void CastSession::stopNamespaceHandlerFanout() {
  if (auto fanout = std::exchange(namespaceHandlerFanout_, nullptr)) {
    fanout->stop();
  }
}

}  // namespace beamwright
