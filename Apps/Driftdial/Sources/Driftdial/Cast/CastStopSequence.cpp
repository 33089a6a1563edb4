#include "Driftdial/Cast/CastStopSequence.hpp"

#include <QObject>
#include <QCoroSignal>

#include <algorithm>
#include <exception>
#include <utility>

#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastBridge.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Platform/Concurrency/CancelToken.hpp"

namespace driftdial {

namespace {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

// Returns once any of `tokens` is cancelled. Each of our waits holds a LAUNCH's `answered`,
// which its launch task cancels within CastLaunchedApp::launchWatch, and the stop's bound,
// so none waits for ever.
QCoro::Task<> untilAnyCancelled(std::vector<std::shared_ptr<platform::CancelToken>> tokens) {
  const auto wake = platform::CancelToken::make();
  for (const auto& token : tokens) {
    if (token->isCancelled()) co_return;
    QObject::connect(token.get(), &platform::CancelToken::cancelled, wake.get(), [raw = wake.get()] { raw->cancel(); });
  }
  co_await qCoro(wake.get(), &platform::CancelToken::cancelled);
}

// Cancels `events` once stopAnswerTimeout has passed by `sleep`, or sooner once `answered` is
// cancelled (ends a read of them that still waits).
QCoro::Task<> boundAnswer(CastSleep sleep, std::shared_ptr<platform::CancelToken> answered,
                          std::shared_ptr<CastLaunchedApp::StateEvents> events) {
  auto bounding = sleep(CastStopSequence::stopAnswerTimeout, std::move(answered));
  co_await std::move(bounding);
  events->cancel();
}

// Returns once a status in `events` shows `id` run no more (the device's answer to its STOP), the
// events end, or stopAnswerTimeout has passed by `sleep`; cancels `events`.
QCoro::Task<> untilEnded(boost::asio::any_io_executor executor, CastSleep sleep,
                         std::shared_ptr<CastLaunchedApp::StateEvents> events, beamwright::CastAppSessionID id) {
  const auto answered = platform::CancelToken::make();
  boundAnswer(std::move(sleep), answered, events);
  for (;;) {
    std::shared_ptr<const beamwright::CastReceiverStatus> status;
    try {
      auto next = onCastExecutor(executor, [events] { return CastLaunchedApp::nextStatus(events); });
      status = co_await std::move(next);
    } catch (const std::exception&) {
      break;  // the executor stopped
    }
    if (!status || !status->app || status->app->sessionID != id) break;
  }
  answered->cancel();  // ends the bound's sleep
  events->cancel();
}

}  // namespace

std::vector<beamwright::CastAppSessionID> CastStopSequence::toStop(const CastLaunchedApp& app, const Stopped& stopped) {
  std::vector<beamwright::CastAppSessionID> ids;
  if (app.handedOver) return ids;
  const auto add = [&](const std::optional<beamwright::CastAppSessionID>& id) {
    if (id && stopped.count(id->rawValue()) == 0 && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
      ids.push_back(*id);
    }
  };
  if (!app.gone) add(app.sessionID);
  const auto addAnswerOf = [&](const CastLaunchedApp& launch) {
    // One its session saw go has ended already.
    if (launch.gone && launch.launched == launch.sessionID) return;
    add(launch.launched);
  };
  addAnswerOf(app);
  for (const auto& earlier : app.inherited) addAnswerOf(*earlier);
  return ids;
}

QCoro::Task<bool> CastStopSequence::stopOurs(boost::asio::any_io_executor executor,
                                             std::shared_ptr<beamwright::CastSession> session,
                                             std::shared_ptr<CastLaunchedApp> app) {
  const auto stopped = app->stopped;
  bool allSent = true;
  for (const auto& sessionID : toStop(*app, *stopped)) {
    try {
      auto stopping = onCastExecutor(executor, [session, sessionID] { return session->receiver()->stop(sessionID); });
      co_await std::move(stopping);
    } catch (const CastExecutorStopped&) {
      co_return true;  // the program ends: nothing is sent any more, again or not
    } catch (const std::exception& error) {
      qCInfo(lcCast) << "cast stop not sent:" << error.what();
      allSent = false;
      continue;
    }
    // Only now: a STOP that did not go out leaves its application to be stopped again.
    stopped->insert(sessionID.rawValue());
  }
  co_return allSent;
}

QCoro::Task<> CastStopSequence::bound(CastSleep sleep, std::shared_ptr<platform::CancelToken> passed) {
  auto sleeping = sleep(CastLaunchedApp::launchWatch, passed);
  co_await std::move(sleeping);
  passed->cancel();
}

QCoro::Task<> CastStopSequence::waitForNews(std::shared_ptr<CastLaunchedApp> app,
                                            std::shared_ptr<platform::CancelToken> interrupt,
                                            std::shared_ptr<platform::CancelToken> bound) {
  std::vector<std::shared_ptr<platform::CancelToken>> tokens{interrupt};
  if (bound) tokens.push_back(bound);
  if (!app->reported->isCancelled()) tokens.push_back(app->reported);
  if (!app->answered->isCancelled()) tokens.push_back(app->answered);
  for (const auto& earlier : app->inherited) {
    if (!earlier->answered->isCancelled()) tokens.push_back(earlier->answered);
  }
  auto waiting = untilAnyCancelled(std::move(tokens));
  co_await std::move(waiting);
}

QCoro::Task<> CastStopSequence::waitForAnswer(std::shared_ptr<CastLaunchedApp> app,
                                              std::shared_ptr<platform::CancelToken> bound) {
  std::vector<std::shared_ptr<platform::CancelToken>> tokens{app->answered};
  if (bound) tokens.push_back(bound);
  auto waiting = untilAnyCancelled(std::move(tokens));
  co_await std::move(waiting);
}

QCoro::Task<bool> CastStopSequence::reconnect(boost::asio::any_io_executor executor,
                                              std::shared_ptr<beamwright::CastSession> session) {
  try {
    auto reading = onCastExecutor(executor, [session] { return session->connectionState(); });
    const auto state = co_await std::move(reading);
    if (state.kind() == beamwright::CastSession::ConnectionState::Case::connected) co_return true;
    auto connecting = onCastExecutor(executor, [session] { return session->connect(); });
    co_await std::move(connecting);
  } catch (const CastExecutorStopped&) {
    co_return false;  // the program ends
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast device not reached again, its stop ends:" << error.what();
    co_return false;
  }
  co_return true;
}

QCoro::Task<std::optional<beamwright::CastSessionTypes::WriteMark>> CastStopSequence::writeMark(
    boost::asio::any_io_executor executor, std::shared_ptr<beamwright::CastSession> session) {
  try {
    auto marking = onCastExecutor(executor, [session] { return session->writeMark(); });
    co_return co_await std::move(marking);
  } catch (const std::exception&) {
    co_return std::nullopt;  // the executor stopped
  }
}

QCoro::Task<bool> CastStopSequence::confirm(boost::asio::any_io_executor executor,
                                            std::shared_ptr<beamwright::CastSession> session,
                                            std::optional<beamwright::CastSessionTypes::WriteMark> since) {
  if (!since) co_return false;
  try {
    auto waiting = onCastExecutor(executor, [session, since = *since] {
      return session->awaitWritesAcknowledged(std::chrono::duration<double>(confirmTimeout).count(), since);
    });
    const bool acknowledged = co_await std::move(waiting);
    if (!acknowledged) qCInfo(lcCast) << "cast device did not acknowledge its stop";
    co_return acknowledged;
  } catch (const std::exception&) {
    co_return false;  // the executor stopped
  }
}

QCoro::Task<bool> CastStopSequence::settleOwed(boost::asio::any_io_executor executor, CastSleep sleep,
                                               std::shared_ptr<beamwright::CastSession> session,
                                               std::set<std::string> ours, std::function<bool()> mayStop) {
  bool settled = false;
  try {
    auto connecting = onCastExecutor(executor, [session] { return session->connect(); });
    co_await std::move(connecting);
    // The connect waited for the answer to its GET_STATUS: the status is the device's own now.
    auto reading = onCastExecutor(executor, [session] { return session->receiverStatus(); });
    const auto status = co_await std::move(reading);
    const auto running = status && status->app ? status->app->sessionID : std::nullopt;
    if (!status) {
      settled = false;
    } else if (!running || ours.count(running->rawValue()) == 0) {
      settled = true;
    } else {
      // Subscribed before the STOP, so that the device's answer to it is among the statuses read.
      auto subscribing = onCastExecutor(executor, [session] { return CastLaunchedApp::statuses(session); });
      const auto events = co_await std::move(subscribing);
      auto marking = writeMark(executor, session);
      const auto mark = co_await std::move(marking);
      // Asked last, with nothing awaited before the STOP's own hop to the cast executor.
      if (mayStop()) {
        auto stopping = onCastExecutor(executor, [session, id = *running] { return session->receiver()->stop(id); });
        co_await std::move(stopping);
        auto confirming = confirm(executor, session, mark);
        settled = co_await std::move(confirming);
        // Ended there before the visit ends: a LAUNCH that waited for it must not find it still running
        // (a device keeps a running application for a LAUNCH) and lose it to the STOP right after.
        if (settled) {
          auto ending = untilEnded(executor, sleep, events, *running);
          co_await std::move(ending);
        }
      }
      events->cancel();
    }
  } catch (const std::exception& error) {
    qCInfo(lcCast) << "cast device owed a stop not reached:" << error.what();
  }
  auto disconnecting = disconnect(executor, session);
  co_await std::move(disconnecting);
  co_return settled;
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
