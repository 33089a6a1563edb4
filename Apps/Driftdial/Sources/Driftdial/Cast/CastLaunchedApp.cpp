#include "Driftdial/Cast/CastLaunchedApp.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

namespace {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

// What an answer to our LAUNCH tells: refused, not sent, or nothing yet (no answer in time).
std::optional<CastFailure> launchFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const beamwright::CastError& error) {
    switch (error.kind()) {
      case beamwright::CastError::Kind::requestFailed:
      case beamwright::CastError::Kind::loadFailed:
        return CastFailure::launchRefused;
      case beamwright::CastError::Kind::timeout:
        return std::nullopt;
      default:
        return CastFailure::unreachable;
    }
  } catch (...) {
    return CastFailure::unreachable;
  }
}

}  // namespace

bool CastLaunchedApp::allAnswered() const {
  return answered->isCancelled() && std::all_of(inherited.begin(), inherited.end(),
                                                [](const auto& earlier) { return earlier->answered->isCancelled(); });
}

QCoro::Task<std::shared_ptr<CastLaunchedApp>> CastLaunchedApp::watching(boost::asio::any_io_executor executor,
                                                                        Session session) {
  auto app = std::make_shared<CastLaunchedApp>();
  app->reported = platform::CancelToken::make();
  app->answered = platform::CancelToken::make();
  auto subscribing = onCastExecutor(executor, [session] { return statuses(session); });
  app->events = co_await std::move(subscribing);
  co_return app;
}

boost::asio::awaitable<std::shared_ptr<CastLaunchedApp::StateEvents>> CastLaunchedApp::statuses(Session session) {
  auto subscribing = session->stateEvents();
  co_return std::make_shared<StateEvents>(co_await std::move(subscribing));
}

boost::asio::awaitable<std::shared_ptr<const beamwright::CastReceiverStatus>> CastLaunchedApp::nextStatus(
    std::shared_ptr<StateEvents> events) {
  for (;;) {
    auto next = events->next();
    auto event = co_await std::move(next);
    if (!event) co_return nullptr;
    if (const auto* status = event->receiverStatus()) {
      co_return std::make_shared<const beamwright::CastReceiverStatus>(*status);
    }
  }
}

QCoro::Task<> CastLaunchedApp::launch(boost::asio::any_io_executor executor, Session session,
                                      std::shared_ptr<CastLaunchedApp> app, Ended ended) {
  std::optional<CastFailure> failure;
  try {
    auto launching = onCastExecutor(executor, [session] {
      return session->receiver()->launchAndAwaitReply(beamwright::CastAppID::defaultMediaReceiver(),
                                                      std::chrono::duration<double>(launchWatch).count());
    });
    const auto answer = co_await std::move(launching);
    if (answer && answer->app && answer->app->appID == beamwright::CastAppID::defaultMediaReceiver()) {
      app->launched = answer->app->sessionID;
      app->startedIfSo();
    }
  } catch (const CastExecutorStopped&) {
    app->answered->cancel();
    co_return;
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast launch failed:" << error.what();
    failure = launchFailure(std::current_exception());
  }
  app->answered->cancel();
  if (!failure || app->isSettled()) co_return;
  app->gone = failure;
  app->reported->cancel();
  ended(*failure);
}

QCoro::Task<> CastLaunchedApp::watch(boost::asio::any_io_executor executor, std::shared_ptr<CastLaunchedApp> app,
                                     Ended ended) {
  const auto events = app->events;
  for (;;) {
    std::shared_ptr<const beamwright::CastReceiverStatus> status;
    try {
      auto next = onCastExecutor(executor, [events] { return nextStatus(events); });
      status = co_await std::move(next);
    } catch (const std::exception&) {
      co_return;  // the executor stopped
    }
    if (!status) co_return;
    const auto failure = app->apply(*status);
    app->startedIfSo();
    if (failure) ended(*failure);
  }
}

void CastLaunchedApp::startedIfSo() {
  if (toldStarted_ || !(sessionID || launched)) return;
  toldStarted_ = true;
  if (onStarted) onStarted();
}

std::optional<CastFailure> CastLaunchedApp::apply(const beamwright::CastReceiverStatus& status) {
  if (gone) return std::nullopt;
  const auto& running = status.app;
  if (!sessionID) {
    // A LAUNCH of the application that runs keeps it: new or not, the default media
    // receiver is ours now (our LOAD puts our stream into it). Until it shows, what
    // else the device reports is the launch still under way.
    if (running && running->appID == beamwright::CastAppID::defaultMediaReceiver() && running->sessionID) {
      sessionID = running->sessionID;
      transportID = running->transportID;
      reported->cancel();
    }
    return std::nullopt;
  }
  if (running && running->sessionID == sessionID) return std::nullopt;
  gone = running ? CastFailure::takenOver : CastFailure::ended;
  reported->cancel();
  return gone;
}

}  // namespace driftdial
