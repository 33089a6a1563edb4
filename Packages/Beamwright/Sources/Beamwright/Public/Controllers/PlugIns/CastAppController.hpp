#pragma once
// CastAppController: a session controller that drives one receiver
// application and talks to it on its namespace. Besides the requirements
// below it gets, ready-made, the operations that get the application
// running (by its launch policy) and send JSON on its namespace.
//
// The provided operations keep no state and cache nothing: each looks at the
// receiver status the session holds at that moment. They run on the caller's
// coroutine, which must be on the session's executor; nothing serializes two
// calls, so two concurrent calls that both find the application missing both
// launch it.

#include "Beamwright/Public/Controllers/PlugIns/CastAppControllerLaunchPolicy.hpp"
#include "Beamwright/Public/Controllers/PlugIns/CastSessionController.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"

#include <optional>

namespace beamwright {

class CastAppController : public CastSessionController {
 public:
  // The receiver application this controller drives.
  virtual CastAppID appID() const = 0;
  virtual CastAppControllerLaunchPolicy launchPolicy() const { return CastAppControllerLaunchPolicy::launchIfNeeded; }
  // Where the controller's messages go.
  virtual CastSessionTypes::NamespaceTarget messageTarget() const;
  // Seconds each wait after a launch may take (the application, then its namespace).
  virtual double appReadinessTimeout() const { return 6.0; }
  virtual double appReadinessPollInterval() const { return 0.25; }

  // A tracked message on the controller's namespace; its request id, without
  // awaiting a reply. Throws invalidArgument without a namespace (before
  // anything else) and unsupportedNamespace when `ensureReady` finds the
  // application not ready; the session's errors pass through.
  boost::asio::awaitable<CastRequestID> send(JSONValue::Object payload, CastSession& session, bool ensureReady);
  // The same, then awaits the reply carrying the request id. `timeoutSeconds`
  // absent means the session's command time-out.
  boost::asio::awaitable<CastSessionTypes::NamespaceMessage> sendAndAwaitReply(JSONValue::Object payload,
                                                                               CastSession& session,
                                                                               std::optional<double> timeoutSeconds,
                                                                               bool ensureReady);
  // The payload unchanged, without a request id.
  boost::asio::awaitable<void> sendUntracked(JSONValue::Object payload, CastSession& session, bool ensureReady);

  // Applies the launch policy; whether the controller can now send. A launch
  // may wait up to twice appReadinessTimeout() (application, then namespace).
  boost::asio::awaitable<bool> ensureAppReady(CastSession& session);
  // Whether the session's stored receiver status runs appID() with a transport id.
  boost::asio::awaitable<bool> isAppReady(CastSession& session);

 private:
  boost::asio::awaitable<bool> isControllerReady(CastSession& session);
  CastNamespace requireControllerNamespace() const;
  boost::asio::awaitable<CastNamespace> prepareSend(CastSession& session, bool ensureReady);
};

}  // namespace beamwright
