#include "Driftdial/Cast/CastLoadSequence.hpp"

#include <string_view>
#include <utility>

#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"
#include "Driftdial/Cast/CastBridge.hpp"

namespace driftdial {

namespace {

// Named awaits throughout: g++ 12 co_await trap (Beamwright's RaceFirst.hpp).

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

beamwright::CastMediaController::LoadOptions autoplayLoadOptions() {
  beamwright::CastMediaController::LoadOptions options;
  options.autoplay = true;
  return options;
}

}  // namespace

QCoro::Task<bool> CastLoadSequence::load(boost::asio::any_io_executor executor, CastSleep sleep,
                                         std::shared_ptr<beamwright::CastSession> session,
                                         std::shared_ptr<CastLaunchedApp> app, beamwright::CastMediaItem item,
                                         bool afterLaunch, std::function<bool()> wanted) {
  if (afterLaunch) {
    auto settling = sleep(launchSettleDelay, nullptr);
    co_await std::move(settling);
  }
  // Shared, not captured by value: a large capture in asio's spawn frame sets off g++ 12's
  // false -Wmismatched-new-delete about the frame allocator.
  const auto shared = std::make_shared<const beamwright::CastMediaItem>(std::move(item));
  auto delay = firstLoadRetryDelay;
  // Since the LAUNCH, counted in the waits themselves so that it scales with them.
  std::chrono::milliseconds sinceLaunch = launchSettleDelay;
  for (int attempt = 1;; ++attempt) {
    // Unticked during a wait: the application the device reports now is the stop's to end.
    if (!wanted()) co_return false;
    std::exception_ptr failure;
    try {
      // Only into ours, by its transport: until the device reports it, what runs may be another
      // sender's application (launched before ours, or in its place).
      if (!app->transportID || app->gone) throw beamwright::CastError::noActiveMediaSession();
      // The device's answer decides: a refused LOAD throws here.
      auto loading = onCastExecutor(executor, [session, shared, to = *app->transportID] {
        return session->media()->loadAndAwaitReply(*shared, autoplayLoadOptions(), to);
      });
      co_await std::move(loading);
      co_return true;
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
    const std::chrono::milliseconds bound = CastLaunchedApp::launchReportDeadline;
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

CastFailure CastLoadSequence::failureOf(const std::exception_ptr& failure) {
  if (isPlayerNotReady(failure)) return CastFailure::notStarted;
  try {
    std::rethrow_exception(failure);
  } catch (const beamwright::CastError& error) {
    switch (error.kind()) {
      case beamwright::CastError::Kind::loadFailed:
      case beamwright::CastError::Kind::requestFailed:
        return CastFailure::refused;
      case beamwright::CastError::Kind::noActiveMediaSession:
        return CastFailure::notStarted;
      default:
        return CastFailure::unreachable;
    }
  } catch (...) {
    return CastFailure::unreachable;
  }
}

}  // namespace driftdial
