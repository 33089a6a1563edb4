#pragma once
// CastYouTubeController: drives the YouTube receiver application ("233637DE") on one cast
// device. It gets the application running by its launch policy, learns the screen id of the
// application's MDX session over the Cast channel ("urn:x-cast:com.google.youtube.mdx"), and
// plays or queues videos through the YouTube lounge web service, whose web session it owns.
//
// Registered with a session it follows that session's MDX status messages and connection
// events; every operation also works unregistered, with the session passed in.
//
// Threads: its one piece of state, the screen id, is touched only on a strand of its own over
// the executor it was created with; the web session has another. Operations are awaited on the
// session's executor, as the session's own are; the controller and the session must outlive
// each awaited operation (the session holds a registered controller itself). No task outlives
// the operation that started it.

#include "Beamwright/Public/Controllers/PlugIns/CastQuickPlayController.hpp"
#include "Beamwright/Public/Controllers/YouTube/CastYouTubeControllerTypes.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace beamwright {

class CastYouTubeHTTPClient;
class CastYouTubeMDXWebSession;

class CastYouTubeController final : public CastQuickPlayController<CastYouTubeControllerTypes::QuickPlayRequest>,
                                    public CastYouTubeControllerTypes {
 public:
  // Both bases name it; they name the same type.
  using QuickPlayRequest = CastYouTubeControllerTypes::QuickPlayRequest;

  // The host of the lounge endpoints (scheme and authority, no final "/").
  static constexpr const char* defaultWebOrigin = "https://www.youtube.com";

  // `requestTimeoutSeconds` bounds each lounge request until an operation sets its own.
  CastYouTubeController(boost::asio::any_io_executor executor, CastAppControllerLaunchPolicy launchPolicy,
                        double requestTimeoutSeconds, std::string webOrigin = defaultWebOrigin);
  // The lounge requests go through `httpClient` (for the package's tests, which trust their own CA).
  CastYouTubeController(boost::asio::any_io_executor executor, CastAppControllerLaunchPolicy launchPolicy,
                        double requestTimeoutSeconds, std::shared_ptr<CastYouTubeHTTPClient> httpClient,
                        std::string webOrigin);
  ~CastYouTubeController() override;
  CastYouTubeController(const CastYouTubeController&) = delete;
  CastYouTubeController& operator=(const CastYouTubeController&) = delete;

  std::optional<CastNamespace> namespace_() const override;  // "urn:x-cast:com.google.youtube.mdx"
  CastAppID appID() const override;                          // "233637DE"
  CastAppControllerLaunchPolicy launchPolicy() const override { return launchPolicy_; }

  // The last MDX session status applied.
  boost::asio::awaitable<SessionStatus> status();

  // Sends {"type": "getMdxSessionStatus"} (tracked, readiness ensured) and returns its request
  // id at once. The answer is applied only when it reaches a registered controller.
  boost::asio::awaitable<CastRequestID> requestSessionStatus(CastSession& session);
  // Sends the status request and waits for the first status message on the MDX namespace, then
  // applies it. Throws timeout("YouTube mdxSessionStatus") after `timeoutSeconds` (none when
  // not above 0), disconnected when the subscription ends first, and the send's errors.
  boost::asio::awaitable<SessionStatus> refreshSessionStatus(CastSession& session, double timeoutSeconds);

  // Each makes sure of the screen id first (readiness, then a refresh unless one is held), sets
  // the lounge requests' time-out to `timeoutSeconds`, then calls the lounge service. A blank
  // video id fails with invalidArgument("videoID must not be empty") after the screen-id step.
  boost::asio::awaitable<void> playVideo(std::string videoID, std::optional<std::string> playlistID,
                                         double startTimeSeconds, CastSession& session, double timeoutSeconds);
  boost::asio::awaitable<void> addToQueue(std::string videoID, CastSession& session, double timeoutSeconds);
  boost::asio::awaitable<void> playNext(std::string videoID, CastSession& session, double timeoutSeconds);
  boost::asio::awaitable<void> removeVideo(std::string videoID, CastSession& session, double timeoutSeconds);
  boost::asio::awaitable<void> clearQueue(CastSession& session, double timeoutSeconds);
  // addToQueue with `enqueue` (playlist and start time unused), playVideo otherwise.
  boost::asio::awaitable<void> quickPlay(QuickPlayRequest request, CastSession& session,
                                         double timeoutSeconds) override;

  // Unregistering, a disconnect and a connection error forget the screen id (and the lounge
  // session bound to it); a status message on the MDX namespace is applied.
  boost::asio::awaitable<void> willUnregister(CastSession& session) override;
  boost::asio::awaitable<void> handleConnectionEvent(CastSessionTypes::ConnectionEvent event,
                                                     CastSession& session) override;
  boost::asio::awaitable<void> handle(CastSessionTypes::NamespaceEvent event, CastSession& session) override;

 private:
  boost::asio::awaitable<std::string> ensureScreenID(CastSession& session, double timeoutSeconds);
  // Stores the status and hands its screen id to the web session, which forgets its lounge
  // session when the screen id changes.
  boost::asio::awaitable<void> applySessionStatus(SessionStatus status);
  // Every lounge command: the screen id first, the operation's time-out on the web
  // session, then the command itself.
  boost::asio::awaitable<void> loungeCall(
      CastSession& session, double timeoutSeconds,
      std::function<boost::asio::awaitable<void>(CastYouTubeMDXWebSession&)> command);

  boost::asio::any_io_executor executor_;
  CastAppControllerLaunchPolicy launchPolicy_;
  SessionStatus sessionStatus_;
  std::shared_ptr<CastYouTubeMDXWebSession> mdxWebSession_;
};

}  // namespace beamwright
