#pragma once
// CastSession: the public object through which a caller works with one cast
// device. Creating it builds the session's whole stack (TLS transport,
// runtime with its connection and dispatcher, state store, status processor
// and the receiver, multizone and media controllers); nothing goes on the
// network until connect().
//
// Threads: every operation must be awaited on the executor the session was
// created with (a strand or a one-thread io_context), and the session must
// outlive each awaited operation, except connect(), connectIfNeeded(),
// reconnect() and disconnect(), which hold the session's stack from the call.
// The controllers and the device can be read from anywhere.
//
// Dropping the last handle ends the session's work, on its executor (so it
// may be dropped on any thread while that executor's io_context lives): the
// loops and any recovery stop, a connect or reconnect still pending fails
// with `disconnected` and closes what it opened, waiting requests fail with
// `disconnected`, and the channel closes (connection event
// `disconnected(requested)`). Nothing of the session runs on afterwards.
//
// Registered namespace handlers and controllers are fed by up to three
// background tasks (namespace events, connection events, state events). Those
// tasks hold a session owned by a std::shared_ptr strongly, so such a session
// stays alive until its registrations are removed (removeAllNamespaceHandlers()
// ends all three). A session owned otherwise must not be destroyed while a
// delivery is running; its destructor stops the tasks.

#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"
#include "Beamwright/Public/Controllers/Multizone/CastMultizoneController.hpp"
#include "Beamwright/Public/Controllers/Receiver/CastReceiverController.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastNamespace.hpp"
#include "Beamwright/Public/Core/UnboundedStream.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Models/Device/CastRunningApp.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionConnectionTypes.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"
#include "Beamwright/Public/Session/CastSessionTypes.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace beamwright {

class CastSessionRuntime;
class CastSessionNamespaceHandler;
class CastSessionController;

class CastSession : public CastSessionTypes, public std::enable_shared_from_this<CastSession> {
 public:
  CastSession(boost::asio::any_io_executor executor, CastDeviceDescriptor device,
              Configuration configuration = Configuration{}, Observability observability = Observability{});
  // Wraps a runtime built elsewhere (tests inject a path monitor and a random unit).
  explicit CastSession(std::shared_ptr<CastSessionRuntime> runtime);
  ~CastSession();
  CastSession(const CastSession&) = delete;
  CastSession& operator=(const CastSession&) = delete;

  const CastDeviceDescriptor& device() const noexcept;
  const std::shared_ptr<CastMediaController>& media() const noexcept { return media_; }
  const std::shared_ptr<CastReceiverController>& receiver() const noexcept { return receiver_; }
  const std::shared_ptr<CastMultizoneController>& multizone() const noexcept { return multizone_; }
  // The stack's owner, for the package's own use.
  const std::shared_ptr<CastSessionRuntime>& runtime() const noexcept { return runtime_; }

  // Opens the channel and runs the platform bootstrap (again, when already connected).
  boost::asio::awaitable<void> connect();
  // connect() unless connecting, connected or reconnecting.
  boost::asio::awaitable<void> connectIfNeeded();
  // Stops every loop and recovery, fails waiting requests with `disconnected`,
  // closes the channel and reports the reason. Never fails.
  boost::asio::awaitable<void> disconnect(DisconnectReason reason = DisconnectReason::requested);
  boost::asio::awaitable<void> reconnect();

  // Where the session's writes stand now, for awaitWritesAcknowledged().
  boost::asio::awaitable<WriteMark> writeMark();
  // True once the device has acknowledged every byte the session wrote since `since` (its TCP took
  // it: a command sent went further than our kernel), on the channel it went out on: a channel
  // given up since then holding bytes the device had not taken (the heartbeat unanswered, say)
  // threw them away, and the answer is false once the channel now open has acknowledged its own.
  // False too when no channel is open or `timeoutSeconds` passes first; the channel is then reset,
  // so that nothing written arrives later, and fails as on a read error (recovery, when configured,
  // opens a new one). Without `since`: what was written on the channel open now.
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds, WriteMark since);
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds);

  // LAUNCH of "CC1AD845" / "233637DE"; the request id, without awaiting the application.
  boost::asio::awaitable<CastRequestID> launchDefaultMediaReceiver();
  boost::asio::awaitable<CastRequestID> launchYouTube();
  // Receiver, media and multizone status requests; fails only when the receiver one cannot be sent.
  boost::asio::awaitable<void> refreshStatuses();

  // Polls (GET_STATUS, then the stored status) until `appID` runs with a
  // transport id or `timeoutSeconds` passes; sleeps at least 0.01 s between
  // probes. Fails only when the awaiting task is cancelled.
  boost::asio::awaitable<std::optional<CastRunningApp>> waitForApp(CastAppID appID, double timeoutSeconds,
                                                                   double pollIntervalSeconds);
  // The same for a running application (any, or `appID`) that offers `channel`.
  boost::asio::awaitable<bool> waitForNamespace(CastNamespace channel, std::optional<CastAppID> appID,
                                                double timeoutSeconds, double pollIntervalSeconds);

  boost::asio::awaitable<ConnectionState> connectionState();
  // A new stream of later events (no replay), registered before it is returned.
  // It buffers without limit: a subscription that is not read holds every
  // event from then on, so read it or drop it.
  boost::asio::awaitable<UnboundedStream<ConnectionEvent>> connectionEvents();
  boost::asio::awaitable<std::optional<CastReceiverStatus>> receiverStatus();
  boost::asio::awaitable<std::optional<CastMediaStatus>> mediaStatus();
  boost::asio::awaitable<std::optional<CastMultizoneStatus>> multizoneStatus();
  boost::asio::awaitable<StateSnapshot> snapshot();
  // A new stream of later status changes (no replay). It buffers without
  // limit: a subscription that is not read holds every status the device
  // sends (a chatty or hostile device sends many), so read it or drop it.
  boost::asio::awaitable<UnboundedStream<StateEvent>> stateEvents();

  // Custom namespaces. Tracked sends (send, sendAndAwaitReply, sendBinary)
  // take the session's next request id and write it into the payload as
  // "requestId", replacing the caller's; untracked sends go out unchanged.
  // `currentApplication` without a known application transport fails with
  // noActiveMediaSession before an id is taken or anything is written.
  boost::asio::awaitable<CastRequestID> send(CastNamespace channel, NamespaceTarget target, JSONValue::Object payload);
  // `timeoutSeconds` absent: the configured command time-out; 0 or less: no limit.
  boost::asio::awaitable<NamespaceMessage> sendAndAwaitReply(CastNamespace channel, NamespaceTarget target,
                                                             JSONValue::Object payload,
                                                             std::optional<double> timeoutSeconds = std::nullopt);
  boost::asio::awaitable<void> sendUntracked(CastNamespace channel, NamespaceTarget target, JSONValue::Object payload);
  // The bytes must hold a JSON object; the decoder's error is thrown otherwise, before any write.
  boost::asio::awaitable<CastRequestID> sendBinary(CastNamespace channel, NamespaceTarget target,
                                                   std::vector<std::uint8_t> payload);
  boost::asio::awaitable<void> sendBinaryUntracked(CastNamespace channel, NamespaceTarget target,
                                                   std::vector<std::uint8_t> payload);

  // Streams of later inbound messages of the non-core namespaces (absent
  // filter: all of them); text ones need a JSON object payload with a text
  // "type". No replay; never finished by the session, so they survive
  // reconnects; dropping a stream ends its subscription. namespaceEvents()
  // carries binary messages too. Both buffer without limit: a subscription
  // that is not read holds every message the device sends on its namespaces,
  // so read it or drop it.
  boost::asio::awaitable<UnboundedStream<NamespaceMessage>> namespaceMessages(
      std::optional<CastNamespace> channel = std::nullopt);
  boost::asio::awaitable<UnboundedStream<NamespaceEvent>> namespaceEvents(
      std::optional<CastNamespace> channel = std::nullopt);

  // Registration. Handlers receive events one at a time, in registration
  // order; a controller is also a namespace handler under the handler token
  // with its UUID. None of these fail.
  boost::asio::awaitable<NamespaceHandlerToken> registerNamespaceHandler(
      std::shared_ptr<CastSessionNamespaceHandler> handler);
  // Stores the controller, starts the fan-outs, then awaits its didRegister().
  boost::asio::awaitable<ControllerToken> registerController(std::shared_ptr<CastSessionController> controller);
  boost::asio::awaitable<std::vector<ControllerToken>> registerControllers(
      std::vector<std::shared_ptr<CastSessionController>> controllers);
  // Removes the handler (and the controller of the same UUID), then awaits
  // that controller's willUnregister(): it is told after leaving both roles.
  boost::asio::awaitable<void> unregisterNamespaceHandler(NamespaceHandlerToken token);
  boost::asio::awaitable<void> unregisterNamespaceHandler(ControllerToken token);
  // Removes the controller, awaits its willUnregister() while it is still a
  // namespace handler, then removes that role.
  boost::asio::awaitable<void> unregisterController(ControllerToken token);
  boost::asio::awaitable<void> unregisterControllers(std::vector<ControllerToken> tokens);
  // Empties both registries and stops every fan-out, then awaits
  // willUnregister() of each former controller in registration order.
  boost::asio::awaitable<void> removeAllNamespaceHandlers();

  // For tests and teardown checks: fan-out tasks that are running (also a stopped one still finishing).
  bool hasFanoutTasks() const;

 private:
  struct Fanout;
  template <class Entry>
  using Registry = std::vector<Entry>;
  using HandlerEntry = std::pair<NamespaceHandlerToken, std::shared_ptr<CastSessionNamespaceHandler>>;
  using ControllerEntry = std::pair<ControllerToken, std::shared_ptr<CastSessionController>>;

  void startNamespaceHandlerFanoutIfNeeded();
  void startControllerFanoutIfNeeded();
  void stopControllerFanoutIfNeeded(bool force);
  void stopNamespaceHandlerFanout();
  std::shared_ptr<CastSession> strongSelf();

  template <class Probe>
  boost::asio::awaitable<bool> poll(double timeoutSeconds, double pollIntervalSeconds, Probe probe);
  boost::asio::awaitable<std::optional<CastReceiverStatus>> probeReceiverStatus();

  std::shared_ptr<CastSessionRuntime> runtime_;
  std::shared_ptr<CastMediaController> media_;
  std::shared_ptr<CastReceiverController> receiver_;
  std::shared_ptr<CastMultizoneController> multizone_;

  // Registration order is kept; a token appears at most once in each registry.
  Registry<HandlerEntry> namespaceHandlers_;
  Registry<ControllerEntry> registeredControllers_;
  std::shared_ptr<Fanout> namespaceHandlerFanout_;
  std::shared_ptr<Fanout> controllerConnectionFanout_;
  std::shared_ptr<Fanout> controllerStateFanout_;
  std::vector<std::shared_ptr<Fanout>> startedFanouts_;
};

}  // namespace beamwright
