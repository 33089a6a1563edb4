#pragma once
// CastSessionRuntime: keeps one Cast V2 session to one device alive. It owns
// the session's stack (connection, dispatcher, controllers, state store,
// status processor) and runs its background work: the inbound loop, the
// platform bootstrap, the heartbeat, the join of the running application's
// transport and recovery after a drop.
//
// Lives on the session's strand: every member is called and awaited there.
// Create it with create(); each background task holds the runtime strongly
// while it runs, so a connected runtime stays up until disconnect() or
// shutDown(), which the session calls when its last handle goes.
//
// Silence is measured on the steady clock, so a wall-clock step (NTP,
// suspend) neither fakes nor hides it.
//
// Callers may overlap the lifecycle operations with each other and with the
// runtime's own recovery: a second connect() joins the one in progress, a
// caller's connect() or reconnect() ends a running recovery first, and whoever
// takes the channel over (disconnect, reconnect, a recovery attempt) ends the
// bootstrap of the one it replaced, whose failure then touches nothing. A
// connect() overtaken by a disconnect() or reconnect() while it waits for a
// recovery to stop fails with `disconnected` and touches nothing either.

#include "Beamwright/Internal/Commanding/CastCommandDispatcher.hpp"
#include "Beamwright/Internal/Connection/CastConnection.hpp"
#include "Beamwright/Internal/Session/CastSessionStateStore.hpp"
#include "Beamwright/Internal/Session/CastStatusMessageProcessor.hpp"
#include "Beamwright/Internal/Support/CastNetworkPathMonitoring.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Transport/CastInboundEventTransport.hpp"
#include "Beamwright/Internal/Transport/CastInboundMessageTransport.hpp"
#include "Beamwright/Public/Controllers/Media/CastMediaController.hpp"
#include "Beamwright/Public/Controllers/Multizone/CastMultizoneController.hpp"
#include "Beamwright/Public/Controllers/Receiver/CastReceiverController.hpp"
#include "Beamwright/Public/Models/Device/CastDeviceDescriptor.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace beamwright {

// The faces of the one transport object a session runs on. The inbound
// event stream is preferred when both inbound faces are offered.
struct CastSessionTransport {
  std::shared_ptr<CastCommandTransport> command;
  std::shared_ptr<CastConnectionTransport> connection;
  std::shared_ptr<CastInboundMessageTransport> inboundMessages;
  std::shared_ptr<CastInboundEventTransport> inboundEvents;

  template <class Transport>
  static CastSessionTransport of(const std::shared_ptr<Transport>& transport) {
    CastSessionTransport faces{transport, transport, nullptr, nullptr};
    if constexpr (std::is_base_of_v<CastInboundMessageTransport, Transport>) {
      faces.inboundMessages = transport;
    }
    if constexpr (std::is_base_of_v<CastInboundEventTransport, Transport>) {
      faces.inboundEvents = transport;
    }
    return faces;
  }
};

// What an envelope subscriber of a custom namespace receives.
using CastNamespaceInboundEvent = std::variant<CastInboundMessage, CastInboundBinaryMessage>;

// What a runtime may be given besides its configuration.
struct CastSessionRuntimeOptions {
  // Taken as is when set; otherwise a system monitor is created when the
  // policy waits for a usable path and `createsSystemPathMonitor` holds.
  std::shared_ptr<CastNetworkPathMonitoring> networkPathMonitor;
  bool createsSystemPathMonitor = true;
  // A uniform number in [0, 1] for the back-off jitter; callable from any thread.
  std::function<double()> reconnectRandomUnit;
  // Where the dispatcher takes its request ids; absent: the process's CastRequestIDSequence.
  std::shared_ptr<CastRequestIDSequence> requestIDs;
};

class CastSessionRuntime : public std::enable_shared_from_this<CastSessionRuntime> {
 public:
  using DisconnectReason = CastSessionTypes::DisconnectReason;
  using RandomUnit = std::function<double()>;
  using SteadyClock = std::chrono::steady_clock;

  using Options = CastSessionRuntimeOptions;

  static std::shared_ptr<CastSessionRuntime> create(boost::asio::any_io_executor executor, CastDeviceDescriptor device,
                                                    CastSessionTransport transport,
                                                    CastSessionTypes::Configuration configuration,
                                                    CastSessionTypes::Observability observability,
                                                    Options options = {});

  // The default random unit: a uniform integer in [0, 2^53] times 2^-53.
  static double systemRandomUnit();

  const boost::asio::any_io_executor& executor() const noexcept { return executor_; }
  const CastDeviceDescriptor& device() const noexcept { return device_; }
  const std::shared_ptr<CastMediaController>& media() const noexcept { return media_; }
  const std::shared_ptr<CastReceiverController>& receiver() const noexcept { return receiver_; }
  const std::shared_ptr<CastMultizoneController>& multizone() const noexcept { return multizone_; }
  const std::shared_ptr<CastCommandDispatcher>& dispatcher() const noexcept { return dispatcher_; }
  const std::shared_ptr<CastConnection>& connection() const noexcept { return connection_; }
  const std::shared_ptr<CastSessionStateStore>& stateStore() const noexcept { return stateStore_; }
  const std::shared_ptr<CastNetworkPathMonitoring>& networkPathMonitor() const noexcept { return networkPathMonitor_; }

  // After shutDown(), connect() and reconnect() fail with `disconnected`.
  boost::asio::awaitable<void> connect();
  boost::asio::awaitable<void> disconnect(DisconnectReason reason);
  boost::asio::awaitable<void> reconnect();

  // The command transport's writeMark() and awaitWritesAcknowledged().
  std::uint64_t writeMark() const { return commandTransport_->writeMark(); }
  boost::asio::awaitable<bool> awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since);

  // Ends the runtime's work for good, as disconnect(requested) does, and
  // refuses every later connect, reconnect and recovery: a connect or
  // reconnect in progress fails with `disconnected` and closes what it opened.
  // Once its tasks have wound down nothing holds the runtime.
  void shutDown();

  // Custom-namespace subscriptions (absent namespace: every non-core one).
  // Streams start empty, are never finished here and survive reconnects.
  // They buffer without limit: an unread one holds every message it is given.
  UnboundedStream<CastInboundMessage> namespaceMessages(std::optional<CastNamespace> channel);
  UnboundedStream<CastNamespaceInboundEvent> namespaceEvents(std::optional<CastNamespace> channel);

  // Starts one recovery run unless one is going on. While a caller's connect
  // or reconnect is under way, no run starts: the loss fails the waiting
  // requests instead, so that the caller's bootstrap fails and reports it.
  void scheduleRecoveryIfNeeded(DisconnectReason reason);

  // For tests and teardown checks.
  bool hasInboundTask() const noexcept { return static_cast<bool>(inboundTask_); }
  bool isInboundLoopRunning() const noexcept { return inboundTask_ && !inboundTask_.isFinished(); }
  bool hasHeartbeatTask() const noexcept { return static_cast<bool>(heartbeatTask_); }
  bool hasRecoveryTask() const noexcept { return recovery_ != nullptr; }
  // True while any task this runtime started (also a cancelled one winding down) has not ended.
  bool hasRunningTasks() const;
  // Handles of started tasks still kept (finished ones are pruned as new ones start).
  std::size_t trackedTaskCount() const noexcept { return startedTasks_.size(); }
  std::size_t namespaceSubscriptionCount() const noexcept {
    return messageSubscriptions_.size() + envelopeSubscriptions_.size();
  }
  const std::optional<CastTransportID>& connectedApplicationTransportID() const noexcept {
    return connectedApplicationTransportID_;
  }

 private:
  struct RecoveryRun;
  struct PendingOpen;
  template <class T>
  struct Subscription {
    std::optional<CastNamespace> channel;
    typename UnboundedStream<T>::Continuation continuation;
  };
  template <class T>
  using SubscriptionTable = std::map<std::uint64_t, Subscription<T>>;

  // A new entry in `table`, removed on this executor once its consumer lets go.
  template <class T>
  UnboundedStream<T> subscribe(SubscriptionTable<T> CastSessionRuntime::*table, std::optional<CastNamespace> channel);

  CastSessionRuntime(boost::asio::any_io_executor executor, CastDeviceDescriptor device, CastSessionTransport transport,
                     const CastSessionTypes::Configuration& configuration,
                     CastSessionTypes::Observability observability, Options options);

  void startInboundLoopIfNeeded();
  void restartInboundLoop();
  void track(const TaskHandle& task);
  static boost::asio::awaitable<void> eventLoop(std::shared_ptr<CastSessionRuntime> self,
                                                UnboundedStream<CastInboundTransportEvent> events);
  static boost::asio::awaitable<void> messageLoop(std::shared_ptr<CastSessionRuntime> self,
                                                  UnboundedStream<CastInboundMessage> messages);
  boost::asio::awaitable<void> processTextMessage(const CastInboundMessage& message, bool fromEventLoop);
  void emitNamespaceMessageIfNeeded(const CastInboundMessage& message);
  void emitNamespaceBinaryMessageIfNeeded(const CastInboundBinaryMessage& message);

  boost::asio::awaitable<void> bootstrapPlatformNamespaces();
  // The bootstrap as a task of its own, which whoever takes the channel over can end; answers its failure.
  boost::asio::awaitable<std::exception_ptr> runBootstrap();
  static boost::asio::awaitable<void> bootstrapTask(std::shared_ptr<CastSessionRuntime> self,
                                                    std::shared_ptr<std::exception_ptr> failure);
  boost::asio::awaitable<void> startOpenedChannel(std::uint64_t owner, bool freshChannel);
  boost::asio::awaitable<void> openChannel(std::shared_ptr<PendingOpen> open, bool reopen);
  // Ends a running recovery and waits until it has stopped.
  boost::asio::awaitable<void> endRecovery();

  void startHeartbeatLoopIfNeeded();
  // Sleeps until the next PING is due or the device's silence reaches three intervals (which
  // hands the channel to recovery), whichever comes first; never waits for a write.
  static boost::asio::awaitable<void> heartbeatLoop(std::shared_ptr<CastSessionRuntime> self, double interval);
  static boost::asio::awaitable<void> pingTask(std::shared_ptr<CastSessionRuntime> self);
  boost::asio::awaitable<bool> handleHeartbeatMessage(const CastInboundMessage& message);
  // Starts a PONG without holding the inbound loop: behind the frame in flight to a slow device,
  // awaiting it would hold every message after the PING. One PONG at a time: PINGs that come
  // while it waits get one more after it, so a flood of PINGs queues no flood of PONGs.
  void answerPing();
  static boost::asio::awaitable<void> pongTask(std::shared_ptr<CastSessionRuntime> self);

  boost::asio::awaitable<void> synchronizeApplicationTransportBootstrapIfNeeded();

  static boost::asio::awaitable<void> closeAfterShutDown(std::shared_ptr<CastSessionRuntime> self);

  static boost::asio::awaitable<void> recoveryTask(std::shared_ptr<CastSessionRuntime> self,
                                                   std::shared_ptr<RecoveryRun> run, DisconnectReason reason);
  boost::asio::awaitable<void> performRecovery(DisconnectReason reason, std::shared_ptr<RecoveryRun> run);
  void emitRecoveryTraceEnd(const boost::uuids::uuid& traceID, const char* outcome,
                            std::optional<std::int64_t> attempts);

  boost::asio::awaitable<void> handleBootstrapFailure(std::exception_ptr error);
  boost::asio::awaitable<void> handleBackgroundRuntimeFailure(std::exception_ptr error,
                                                              DisconnectReason recoveryReason);
  void resetRuntimeLoops(bool cancelRecoveryTask);
  // What a caller's disconnect and shutDown() both do before the close: the channel is
  // nobody's, its loops and recovery stop, and every waiting request fails with `disconnected`.
  void releaseChannel();

  void log(CastSessionTypes::LogEvent::Level level, const char* code, const char* message,
           std::map<std::string, std::string> metadata) const;
  void metric(const char* name, double value, const char* unit, std::map<std::string, std::string> dimensions) const;
  void trace(CastSessionTypes::TraceEvent::Phase phase, const boost::uuids::uuid& traceID,
             std::map<std::string, std::string> attributes) const;

  boost::asio::any_io_executor executor_;
  CastDeviceDescriptor device_;
  std::shared_ptr<CastCommandTransport> commandTransport_;
  std::shared_ptr<CastConnection> connection_;
  std::shared_ptr<CastCommandDispatcher> dispatcher_;
  std::shared_ptr<CastMediaController> media_;
  std::shared_ptr<CastReceiverController> receiver_;
  std::shared_ptr<CastSessionStateStore> stateStore_;
  std::shared_ptr<CastMultizoneController> multizone_;
  std::shared_ptr<CastStatusMessageProcessor> statusProcessor_;
  std::shared_ptr<CastInboundMessageTransport> inboundTransport_;
  std::shared_ptr<CastInboundEventTransport> inboundEventTransport_;
  double heartbeatInterval_;
  bool autoReconnect_;
  CastSessionTypes::ReconnectPolicy reconnectPolicy_;
  CastSessionTypes::StateRestorationPolicy stateRestorationPolicy_;
  CastSessionTypes::Observability observability_;
  std::shared_ptr<CastNetworkPathMonitoring> networkPathMonitor_;
  RandomUnit reconnectRandomUnit_;

  TaskHandle inboundTask_;
  TaskHandle heartbeatTask_;
  TaskHandle pingTask_;  // the heartbeat's PING being written
  std::shared_ptr<RecoveryRun> recovery_;
  TaskHandle bootstrapTask_;
  // The caller's connect or reconnect in progress, which a second connect joins.
  std::shared_ptr<PendingOpen> pendingOpen_;
  // Bumped by everyone who takes the channel (connect, reconnect, disconnect,
  // a recovery's teardown and each attempt): a bootstrap that finds it changed
  // lost its channel and leaves the new owner's alone.
  std::uint64_t channelOwner_ = 0;
  // Bumped by a caller's disconnect and reconnect (and shutDown): a connect that
  // waited for a recovery to stop and finds it changed was overtaken.
  std::uint64_t takeovers_ = 0;
  bool shutDown_ = false;
  // Every task started, kept until it ends, so teardown can tell that none runs.
  std::vector<TaskHandle> startedTasks_;
  SteadyClock::time_point lastHeartbeatActivityAt_ = SteadyClock::now();
  bool pongUnderWay_ = false;  // a PONG task runs
  bool pongOwed_ = false;      // a PING came while it did
  std::optional<CastTransportID> connectedApplicationTransportID_;
  std::uint64_t nextSubscriptionID_ = 1;
  SubscriptionTable<CastInboundMessage> messageSubscriptions_;
  SubscriptionTable<CastNamespaceInboundEvent> envelopeSubscriptions_;
};

}  // namespace beamwright
