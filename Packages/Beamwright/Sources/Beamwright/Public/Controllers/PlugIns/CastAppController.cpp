/*
 * Supplies the default operations of an application controller. Each send first resolves the
 * controller's namespace, optionally gets the application running according to launchPolicy(), and
 * then hands the payload to the session addressed to messageTarget(). ensureAppReady() checks
 * readiness through isControllerReady(). When needed it launches through the session's receiver
 * controller, then waits for the application and after that for its namespace to appear in the
 * receiver status.
 */
#include "Beamwright/Public/Controllers/PlugIns/CastAppController.hpp"

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

#include <algorithm>

namespace beamwright {

namespace asio = boost::asio;

CastSessionTypes::NamespaceTarget CastAppController::messageTarget() const {
  return CastSessionTypes::NamespaceTarget::currentApplication();
}

asio::awaitable<CastRequestID> CastAppController::send(JSONValue::Object payload, CastSession& session,
                                                       bool ensureReady) {
  // Named awaitables: see RaceFirst.hpp on g++ 12 and co_await temporaries.
  auto preparing = prepareSend(session, ensureReady);
  auto channel = co_await std::move(preparing);
  auto sending = session.send(std::move(channel), messageTarget(), std::move(payload));
  co_return co_await std::move(sending);
}

asio::awaitable<CastSessionTypes::NamespaceMessage> CastAppController::sendAndAwaitReply(
    JSONValue::Object payload, CastSession& session, std::optional<double> timeoutSeconds, bool ensureReady) {
  auto preparing = prepareSend(session, ensureReady);
  auto channel = co_await std::move(preparing);
  auto exchange = session.sendAndAwaitReply(std::move(channel), messageTarget(), std::move(payload), timeoutSeconds);
  co_return co_await std::move(exchange);
}

asio::awaitable<void> CastAppController::sendUntracked(JSONValue::Object payload, CastSession& session,
                                                       bool ensureReady) {
  auto preparing = prepareSend(session, ensureReady);
  auto channel = co_await std::move(preparing);
  auto sending = session.sendUntracked(std::move(channel), messageTarget(), std::move(payload));
  co_await std::move(sending);
}

asio::awaitable<bool> CastAppController::ensureAppReady(CastSession& session) {
  // Example: manual with the app absent returns false without launching, and launchIfNeeded with
  // the app ready returns true. forceLaunch skips the check entirely and launches even an app that
  // is already running.
  const auto policy = launchPolicy();
  if (policy != CastAppControllerLaunchPolicy::forceLaunch) {
    auto checking = isControllerReady(session);
    const bool ready = co_await std::move(checking);
    if (ready || policy == CastAppControllerLaunchPolicy::manual) {
      co_return ready;
    }
  }
  const auto app = appID();
  auto receiver = session.receiver();
  // The launch completes once the LAUNCH is sent, not when the app runs, which is why the two
  // waits below follow it.
  auto launching = receiver->launch(app);
  co_await std::move(launching);
  auto waitingForApp = session.waitForApp(app, appReadinessTimeout(), appReadinessPollInterval());
  const auto running = co_await std::move(waitingForApp);
  // The app did not appear within appReadinessTimeout(); prepareSend turns this false into
  // unsupportedNamespace.
  if (!running) {
    co_return false;
  }
  const auto channel = namespace_();
  // Without a namespace there is nothing more to wait for once the app runs.
  if (!channel) {
    co_return true;
  }
  // The namespace gets the whole time-out again.
  auto waitingForNamespace = session.waitForNamespace(*channel, app, appReadinessTimeout(), appReadinessPollInterval());
  co_return co_await std::move(waitingForNamespace);
}

asio::awaitable<bool> CastAppController::isAppReady(CastSession& session) {
  auto reading = session.receiverStatus();
  const auto status = co_await std::move(reading);
  // Example: a status naming appID() but carrying no transport id is not ready, because there is
  // no endpoint to address yet.
  co_return status && status->app && status->app->appID == appID() && status->app->transportID.has_value();
}

asio::awaitable<bool> CastAppController::isControllerReady(CastSession& session) {
  auto checking = isAppReady(session);
  if (!co_await std::move(checking)) {
    co_return false;
  }
  const auto channel = namespace_();
  if (!channel) {
    co_return true;
  }
  // Read again: the status may have changed while the check above was suspended.
  auto reading = session.receiverStatus();
  const auto status = co_await std::move(reading);
  if (!status || !status->app || status->app->appID != appID()) {
    co_return false;
  }
  const auto& offered = status->app->namespaces;
  // The namespace is matched by its raw string against the namespaces the running app lists.
  co_return std::find(offered.begin(), offered.end(), channel->rawValue()) != offered.end();
}

CastNamespace CastAppController::requireControllerNamespace() const {
  auto channel = namespace_();
  if (!channel) {
    // Thrown synchronously inside prepareSend, before any readiness check or launch.
    throw CastError::invalidArgument("CastAppController requires a namespace to send messages");
  }
  return std::move(*channel);
}

asio::awaitable<CastNamespace> CastAppController::prepareSend(CastSession& session, bool ensureReady) {
  auto channel = requireControllerNamespace();
  if (ensureReady) {
    auto ensuring = ensureAppReady(session);
    if (!co_await std::move(ensuring)) {
      throw CastError::unsupportedNamespace("Controller namespace is not ready on the active app");
    }
  }
  co_return channel;
}

}  // namespace beamwright
