/*
 * Drives the YouTube receiver application by tracking the MDX session status it reports, notably
 * its screen id, and using that screen id for queue and playback commands sent through a web
 * session. Inbound namespace messages, refreshSessionStatus() and the lifecycle hooks all funnel
 * into applySessionStatus(). That method stores the status on the controller's strand and hands
 * the screen id to the web session. Each command first makes sure the app is ready and a screen id
 * is known, asking the receiver for a fresh status when none is held. It then sets the web
 * session's time-out and runs the call. Disconnection, errors and unregistration reset the status
 * to its default, so a screen id from an earlier receiver session is not reused.
 */
#include "Beamwright/Public/Controllers/YouTube/CastYouTubeController.hpp"

#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXMessages.hpp"
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeMDXWebSession.hpp"
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeURLSessionHTTPClient.hpp"
#include "Beamwright/Internal/Support/CastTimeout.hpp"
#include "Beamwright/Internal/Support/OnExecutor.hpp"
#include "Beamwright/Public/Core/CastError.hpp"
#include "Beamwright/Public/Session/CastSession.hpp"

#include <boost/asio/strand.hpp>

namespace beamwright {

namespace asio = boost::asio;

namespace {

constexpr const char* statusOperation = "YouTube mdxSessionStatus";

// An empty string counts as no screen id, so ensureScreenID() asks the receiver again instead of
// returning "".
bool holdsScreenID(const std::optional<std::string>& screenID) { return screenID && !screenID->empty(); }

// The first status message of the subscription; disconnected when the subscription ends first.
asio::awaitable<CastYouTubeControllerTypes::SessionStatus> readSessionStatus(
    UnboundedStream<CastSessionTypes::NamespaceEvent> events) {
  // Skips MDX messages that are not a session status; only the end of the stream stops the loop.
  for (;;) {
    auto next = events.next();
    auto event = co_await std::move(next);
    // An absent event means the subscription ended, so no status can follow.
    if (!event) {
      throw CastError::disconnected();
    }
    if (auto status = parseSessionStatus(*event)) {
      co_return std::move(*status);
    }
  }
}

}  // namespace

// Delegates with the default URL-session HTTP client.
CastYouTubeController::CastYouTubeController(asio::any_io_executor executor, CastAppControllerLaunchPolicy launchPolicy,
                                             double requestTimeoutSeconds, std::string webOrigin)
    : CastYouTubeController(std::move(executor), launchPolicy, requestTimeoutSeconds,
                            std::make_shared<CastYouTubeURLSessionHTTPClient>(), std::move(webOrigin)) {}

// make_strand is called twice, so the controller's state and the web session each get their own
// strand over the same executor.
CastYouTubeController::CastYouTubeController(asio::any_io_executor executor, CastAppControllerLaunchPolicy launchPolicy,
                                             double requestTimeoutSeconds,
                                             std::shared_ptr<CastYouTubeHTTPClient> httpClient, std::string webOrigin)
    : executor_(asio::make_strand(executor)),
      launchPolicy_(launchPolicy),
      mdxWebSession_(std::make_shared<CastYouTubeMDXWebSession>(asio::make_strand(executor), std::move(httpClient),
                                                                requestTimeoutSeconds, std::move(webOrigin))) {}

CastYouTubeController::~CastYouTubeController() = default;

std::optional<CastNamespace> CastYouTubeController::namespace_() const { return CastNamespace::youtubeMDX(); }

CastAppID CastYouTubeController::appID() const { return CastAppID::youtube(); }

asio::awaitable<CastYouTubeController::SessionStatus> CastYouTubeController::status() {
  // The read goes through the controller's strand so it cannot interleave with a store in
  // applySessionStatus(), and it returns a copy of the member. The lambda holds a raw this, so the
  // controller must outlive the await.
  auto step = [](CastYouTubeController* self) -> asio::awaitable<SessionStatus> { co_return self->sessionStatus_; };
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto reading = onExecutor(executor_, step(this));
  co_return co_await std::move(reading);
}

asio::awaitable<void> CastYouTubeController::applySessionStatus(SessionStatus status) {
  auto step = [](CastYouTubeController* self, SessionStatus value) -> asio::awaitable<void> {
    self->sessionStatus_ = std::move(value);
    co_return;
  };
  // step receives its own copy of status, which leaves status.screenID intact for the hand-over to
  // the web session below.
  auto storing = onExecutor(executor_, step(this, status));
  co_await std::move(storing);
  auto web = mdxWebSession_;
  // Runs after the store, so status() already reflects the new value by the time the web session
  // learns the screen id.
  auto handing = web->updateScreenID(std::move(status.screenID));
  co_await std::move(handing);
}

asio::awaitable<CastRequestID> CastYouTubeController::requestSessionStatus(CastSession& session) {
  // ensureReady is true, so the request may launch the app according to the launch policy before
  // it is sent.
  auto sending = send(youtubeSessionStatusRequestPayload(), session, true);
  co_return co_await std::move(sending);
}

asio::awaitable<CastYouTubeController::SessionStatus> CastYouTubeController::refreshSessionStatus(
    CastSession& session, double timeoutSeconds) {
  // Subscribe before sending, so that a quick answer is not missed. Destroying the stream
  // drops the subscription, on every way out.
  auto subscribing = session.namespaceEvents(CastNamespace::youtubeMDX());
  auto events = co_await std::move(subscribing);
  auto sending = requestSessionStatus(session);
  co_await std::move(sending);
  auto reading = readSessionStatus(std::move(events));
  // The time-out covers only the wait for the reply, not the subscription or the send before it.
  auto waiting = withTimeout(std::move(reading), timeoutSeconds, statusOperation);
  auto status = co_await std::move(waiting);
  // Stored before returning, so a later ensureScreenID() finds the screen id without another round
  // trip.
  auto applying = applySessionStatus(status);
  co_await std::move(applying);
  co_return status;
}

asio::awaitable<std::string> CastYouTubeController::ensureScreenID(CastSession& session, double timeoutSeconds) {
  auto readying = ensureAppReady(session);
  // This wait is bounded by appReadinessTimeout(), not by timeoutSeconds.
  if (!co_await std::move(readying)) {
    throw CastError::unsupportedNamespace("YouTube app is not ready for MDX messaging");
  }
  auto reading = status();
  const auto held = co_await std::move(reading);
  // A held screen id avoids a request to the receiver.
  if (holdsScreenID(held.screenID)) {
    co_return *held.screenID;
  }
  auto refreshing = refreshSessionStatus(session, timeoutSeconds);
  const auto refreshed = co_await std::move(refreshing);
  if (holdsScreenID(refreshed.screenID)) {
    co_return *refreshed.screenID;
  }
  // Reached when even the fresh status has no non-empty screen id.
  throw CastError::invalidResponse("YouTube mdxSessionStatus did not include a screenId");
}

asio::awaitable<void> CastYouTubeController::loungeCall(
    CastSession& session, double timeoutSeconds,
    std::function<asio::awaitable<void>(CastYouTubeMDXWebSession&)> command) {
  // The web session already holds the screen id: the result is not passed on.
  auto ensuring = ensureScreenID(session, timeoutSeconds);
  co_await std::move(ensuring);
  auto web = mdxWebSession_;
  // Each lounge call sets the shared web session's time-out to its own timeoutSeconds just before
  // it runs.
  auto setting = web->setTimeout(timeoutSeconds);
  co_await std::move(setting);
  auto calling = command(*web);
  co_await std::move(calling);
}

asio::awaitable<void> CastYouTubeController::playVideo(std::string videoID, std::optional<std::string> playlistID,
                                                       double startTimeSeconds, CastSession& session,
                                                       double timeoutSeconds) {
  return loungeCall(session, timeoutSeconds,
                    [videoID = std::move(videoID), playlistID = std::move(playlistID),
                     startTime = youtubeSecondsString(startTimeSeconds)](CastYouTubeMDXWebSession& web) mutable {
                      return web.playVideo(std::move(videoID), std::move(playlistID), std::move(startTime));
                    });
}

asio::awaitable<void> CastYouTubeController::addToQueue(std::string videoID, CastSession& session,
                                                        double timeoutSeconds) {
  return loungeCall(session, timeoutSeconds, [videoID = std::move(videoID)](CastYouTubeMDXWebSession& web) mutable {
    return web.addToQueue(std::move(videoID));
  });
}

asio::awaitable<void> CastYouTubeController::playNext(std::string videoID, CastSession& session,
                                                      double timeoutSeconds) {
  return loungeCall(session, timeoutSeconds, [videoID = std::move(videoID)](CastYouTubeMDXWebSession& web) mutable {
    return web.playNext(std::move(videoID));
  });
}

asio::awaitable<void> CastYouTubeController::removeVideo(std::string videoID, CastSession& session,
                                                         double timeoutSeconds) {
  return loungeCall(session, timeoutSeconds, [videoID = std::move(videoID)](CastYouTubeMDXWebSession& web) mutable {
    return web.removeVideo(std::move(videoID));
  });
}

asio::awaitable<void> CastYouTubeController::clearQueue(CastSession& session, double timeoutSeconds) {
  return loungeCall(session, timeoutSeconds, [](CastYouTubeMDXWebSession& web) { return web.clearPlaylist(); });
}

asio::awaitable<void> CastYouTubeController::quickPlay(QuickPlayRequest request, CastSession& session,
                                                       double timeoutSeconds) {
  // Enqueueing uses only videoID; playlistID and startTime are ignored on this path.
  if (request.enqueue) {
    auto adding = addToQueue(std::move(request.videoID), session, timeoutSeconds);
    co_await std::move(adding);
    co_return;
  }
  auto playing =
      playVideo(std::move(request.videoID), std::move(request.playlistID), request.startTime, session, timeoutSeconds);
  co_await std::move(playing);
}

asio::awaitable<void> CastYouTubeController::willUnregister(CastSession&) {
  // Resets the stored status and hands the default status's screen id to the web session as well.
  auto forgetting = applySessionStatus(SessionStatus{});
  co_await std::move(forgetting);
}

asio::awaitable<void> CastYouTubeController::handleConnectionEvent(CastSessionTypes::ConnectionEvent event,
                                                                   CastSession&) {
  switch (event.kind()) {
    // A new or restored channel keeps the current status; the next inbound status or refresh
    // replaces it.
    case CastSessionTypes::ConnectionEvent::Case::connected:
    case CastSessionTypes::ConnectionEvent::Case::reconnected:
      co_return;
    case CastSessionTypes::ConnectionEvent::Case::disconnected:
    case CastSessionTypes::ConnectionEvent::Case::error:
      break;
  }
  // The screen id belongs to the receiver's session, which may not survive the channel.
  auto forgetting = applySessionStatus(SessionStatus{});
  co_await std::move(forgetting);
}

asio::awaitable<void> CastYouTubeController::handle(CastSessionTypes::NamespaceEvent event, CastSession&) {
  auto status = parseSessionStatus(event);
  // Namespace messages that are not a session status leave the stored status unchanged.
  if (!status) {
    co_return;
  }
  auto applying = applySessionStatus(std::move(*status));
  co_await std::move(applying);
}

}  // namespace beamwright
