#include "Driftdial/Cast/CastStopSequence.hpp"

#include <QObject>

#include <exception>
#include <utility>

#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

std::chrono::milliseconds CastStopSequence::launchWaitBound(std::optional<CastFailure> failure) {
  // A launch we gave up on is watched longer, so that it does not run on with no sender.
  return failure == CastFailure::notStarted ? std::chrono::milliseconds(lateLaunchWatch)
                                            : CastLaunchedApp::launchReportDeadline;
}

QCoro::Task<> CastStopSequence::waitForLaunch(CastSleep sleep, std::shared_ptr<CastLaunchedApp> app,
                                              std::chrono::milliseconds bound,
                                              std::shared_ptr<platform::CancelToken> wait) {
  if (app->isSettled()) co_return;
  QObject::connect(app->reported.get(), &platform::CancelToken::cancelled, wait.get(),
                   [token = wait.get()] { token->cancel(); });
  auto waiting = sleep(bound, wait);
  co_await std::move(waiting);
}

QCoro::Task<> CastStopSequence::stopApplication(boost::asio::any_io_executor executor,
                                                std::shared_ptr<beamwright::CastSession> session,
                                                std::shared_ptr<CastLaunchedApp> app) {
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

QCoro::Task<> CastStopSequence::disconnect(boost::asio::any_io_executor executor,
                                           std::shared_ptr<beamwright::CastSession> session) {
  try {
    auto disconnecting = onCastExecutor(
        executor, [session] { return session->disconnect(beamwright::CastSession::DisconnectReason::requested); });
    co_await std::move(disconnecting);
  } catch (const std::exception&) {
    // Never fails otherwise: the executor stopped.
  }
}

}  // namespace driftdial
