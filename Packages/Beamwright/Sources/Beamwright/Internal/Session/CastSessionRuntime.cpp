/*
 * Runs one Cast session's channel on executor_. An open connects the transport, starts the inbound
 * reader, bootstraps the platform namespaces and, only on success, starts the heartbeat.
 * Disconnect, shutdown and automatic recovery tear those loops down. channelOwner_ is bumped by
 * every open, release and recovery attempt: a coroutine that finds it moved after an await fails
 * with `disconnected` instead of touching the channel. takeovers_ lets a plain connect notice that
 * a reconnect or release overtook it. Inbound text passes through the heartbeat handler, the
 * dispatcher, the status processor and then the custom-namespace subscribers. Transport failures,
 * heartbeat silence and failed background sends all end in scheduleRecoveryIfNeeded, which keeps
 * at most one RecoveryRun. Members are used without locks, and every task is spawned on executor_.
 */
#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"

#include "Beamwright/Internal/Protocol/Codecs/CastMessageJSONCodec.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireConnection.hpp"
#include "Beamwright/Internal/Protocol/Models/Core/CastWireHeartbeat.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Multizone/CastWireMultizone.hpp"
#include "Beamwright/Internal/Protocol/Models/Receiver/CastWireReceiver.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastSystemNetworkPathMonitor.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Internal/Support/CastErrorConversion.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/value.hpp>
#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace beamwright {

namespace asio = boost::asio;
using Level = CastSessionTypes::LogEvent::Level;
using Phase = CastSessionTypes::TraceEvent::Phase;

namespace {

// Rethrows to reach the message: a std::exception gives its what() text, and anything else thrown
// gives the fixed fallback.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "unknown error";
  }
}

// The DisconnectReason's RawValueTable string, used as the "reason" field in logs, metrics and
// traces.
std::string reasonText(CastSessionTypes::DisconnectReason reason) { return std::string(rawValue(reason)); }

// Elapsed steady-clock time in fractional seconds, for the duration metrics.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True once any cancellation type has been requested on the calling coroutine's slot, which lets
// loops stop at their own checkpoints between awaits.
asio::awaitable<bool> isCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// The result goes into the shared flag because the spawned task returns nothing. If the task is
// cancelled first, the flag stays false, and performRecovery checks run->cancelled before reading
// it.
asio::awaitable<void> waitForPath(std::shared_ptr<CastNetworkPathMonitoring> monitor, std::optional<double> timeout,
                                  std::shared_ptr<bool> reachable) {
  auto wait = monitor->waitForReachable(timeout);
  *reachable = co_await std::move(wait);
}

}  // namespace

// One recovery run. Cancelling it is observed at the run's own checkpoints and
// in its back-off sleep and network wait; the canceller also ends the run's
// bootstrap (the runtime's bootstrap task). A reconnect still waiting for the
// transport runs on until the transport answers or whoever took over abandons it.
struct CastSessionRuntime::RecoveryRun {
  // Set by cancel(). The recovery loop re-checks it after every await, because only the back-off
  // timer and the network wait are interrupted directly.
  bool cancelled = false;
  // Present only while the back-off timer is pending, and reset once its wait returns.
  std::shared_ptr<asio::steady_timer> sleep;
  // Empty until the run starts a network wait; cancelling an empty handle is a no-op as far as
  // this code relies on.
  TaskHandle networkWait;
  // The recovery task itself; endRecovery waits on it, so a caller's connect proceeds only after
  // the run has returned.
  TaskHandle task;

  // The transport reconnect in flight is not interrupted; the run sees the flag once that await
  // returns.
  void cancel() {
    cancelled = true;
    if (sleep) {
      sleep->cancel();
    }
    networkWait.cancel();
  }
};

// A caller's connect or reconnect in progress; a second connect waits for its outcome.
struct CastSessionRuntime::PendingOpen {
  // A deadline of time_point::max means the timer never fires by itself; only finish() wakes the
  // waiters, by cancelling it.
  explicit PendingOpen(const asio::any_io_executor& executor) : done(executor, asio::steady_timer::time_point::max()) {}

  // The outcome is stored before the timer is cancelled, so every waiter woken by the cancel
  // already sees finished and the error.
  void finish(std::exception_ptr failure) {
    finished = true;
    error = std::move(failure);
    done.cancel();
  }

  // Returns at once if the open already finished. Otherwise a wake-up with finished still false
  // can only be this waiter's own cancellation, which throws. Every joined caller rethrows the
  // same stored failure.
  asio::awaitable<void> outcome() {
    while (!finished) {
      boost::system::error_code ignored;
      // The error code is discarded because operation_aborted is the normal wake-up from finish().
      co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      auto cancellation = co_await asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != asio::cancellation_type::none) {
        throwCancelled();
      }
    }
    if (error) {
      std::rethrow_exception(error);
    }
  }

  asio::steady_timer done;
  bool finished = false;
  std::exception_ptr error;
};

// The runtime is always owned through a shared_ptr, because connect, the loops and the
// subscriptions all call shared_from_this() or weak_from_this().
std::shared_ptr<CastSessionRuntime> CastSessionRuntime::create(
    asio::any_io_executor executor, CastDeviceDescriptor device, CastSessionTransport transport,
    CastSessionTypes::Configuration configuration, CastSessionTypes::Observability observability, Options options) {
  return std::shared_ptr<CastSessionRuntime>(new CastSessionRuntime(std::move(executor), std::move(device),
                                                                    std::move(transport), configuration,
                                                                    std::move(observability), std::move(options)));
}

// Each thread keeps its own generator seeded from random_device. The draw is uniform over 0
// through 2^53 inclusive and is scaled by 2^-53, so results lie in [0, 1] with both ends possible.
// For example, a draw of 2^52 gives 0.5 and a draw of 2^53 gives 1.0.
double CastSessionRuntime::systemRandomUnit() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr std::uint64_t top = std::uint64_t{1} << 53;
  std::uniform_int_distribution<std::uint64_t> draw(0, top);
  return std::ldexp(static_cast<double>(draw(generator)), -53);
}

// The media, receiver and multizone controllers and the status processor all share one dispatcher,
// which sends as "sender-0". The multizone controller and the status processor also share
// stateStore_.
CastSessionRuntime::CastSessionRuntime(asio::any_io_executor executor, CastDeviceDescriptor device,
                                       CastSessionTransport transport,
                                       const CastSessionTypes::Configuration& configuration,
                                       CastSessionTypes::Observability observability, Options options)
    : executor_(std::move(executor)),
      device_(std::move(device)),
      commandTransport_(transport.command),
      connection_(std::make_shared<CastConnection>(executor_, configuration, transport.connection)),
      dispatcher_(std::make_shared<CastCommandDispatcher>(executor_, transport.command, CastEndpointID("sender-0"),
                                                          configuration.commandTimeout, options.requestIDs)),
      media_(std::make_shared<CastMediaController>(executor_, dispatcher_)),
      receiver_(std::make_shared<CastReceiverController>(executor_, dispatcher_)),
      stateStore_(std::make_shared<CastSessionStateStore>(executor_)),
      multizone_(std::make_shared<CastMultizoneController>(executor_, dispatcher_, stateStore_)),
      statusProcessor_(std::make_shared<CastStatusMessageProcessor>(stateStore_, dispatcher_, media_)),
      inboundTransport_(std::move(transport.inboundMessages)),
      inboundEventTransport_(std::move(transport.inboundEvents)),
      heartbeatInterval_(configuration.heartbeatInterval),
      autoReconnect_(configuration.autoReconnect),
      reconnectPolicy_(configuration.reconnectPolicy),
      stateRestorationPolicy_(configuration.stateRestorationPolicy),
      observability_(std::move(observability)),
      networkPathMonitor_(std::move(options.networkPathMonitor)),
      reconnectRandomUnit_(options.reconnectRandomUnit ? std::move(options.reconnectRandomUnit)
                                                       : RandomUnit(&CastSessionRuntime::systemRandomUnit)) {
  // A system monitor starts only when none was injected, the options allow it and the policy waits
  // for a reachable path. Otherwise networkPathMonitor_ may stay null, and recovery then skips the
  // network wait.
  if (!networkPathMonitor_ && options.createsSystemPathMonitor && reconnectPolicy_.waitsForReachableNetworkPath) {
    networkPathMonitor_ = CastSystemNetworkPathMonitor::start(executor_);
  }
}

// Finished handles left in startedTasks_ don't count; the list is pruned only in track() and
// resetRuntimeLoops().
bool CastSessionRuntime::hasRunningTasks() const {
  return std::any_of(startedTasks_.begin(), startedTasks_.end(),
                     [](const TaskHandle& task) { return !task.isFinished(); });
}

// MARK: - Lifecycle

asio::awaitable<void> CastSessionRuntime::connect() {
  // Holding self keeps the runtime alive across the awaits below, even if the caller drops its
  // pointer.
  auto self = shared_from_this();
  if (shutDown_) {
    throw CastError::disconnected();
  }
  // Copying the shared_ptr keeps the PendingOpen alive after openChannel clears pendingOpen_.
  if (auto joined = pendingOpen_) {
    // Another caller is opening the channel: a second open would race it for the one transport.
    auto waiting = joined->outcome();
    co_await std::move(waiting);
    co_return;
  }
  // This connect becomes the pending open that later connect calls join.
  auto opening = openChannel(std::make_shared<PendingOpen>(executor_), false);
  co_await std::move(opening);
}

asio::awaitable<void> CastSessionRuntime::reconnect() {
  auto self = shared_from_this();
  if (shutDown_) {
    throw CastError::disconnected();
  }
  // A connect still in progress loses to this reconnect; its callers learn that from it.
  auto reopening = openChannel(std::make_shared<PendingOpen>(executor_), true);
  co_await std::move(reopening);
}

// pendingOpen_ is set before the first await. Concurrent connect calls then join this open, and
// scheduleRecoveryIfNeeded starts no run while it is in progress.
asio::awaitable<void> CastSessionRuntime::openChannel(std::shared_ptr<PendingOpen> open, bool reopen) {
  pendingOpen_ = open;
  std::exception_ptr failure;
  try {
    if (reopen) {
      // Bumping takeovers_ makes a plain connect that is still waiting in endRecovery give up with
      // `disconnected`.
      ++takeovers_;
      // Passing true also cancels any recovery run and the previous owner's bootstrap.
      resetRuntimeLoops(true);
      connectedApplicationTransportID_.reset();
      // The owner value taken here is what startOpenedChannel later compares against
      // channelOwner_.
      const auto owner = ++channelOwner_;
      auto reopening = connection_->reconnect();
      co_await std::move(reopening);
      auto starting = startOpenedChannel(owner, true);
      co_await std::move(starting);
    } else {
      // The caller's connect ends a recovery in progress, which would otherwise replace its channel later.
      // A disconnect or reconnect while it stops has the channel now: this connect leaves it alone.
      const auto takeovers = takeovers_;
      auto ending = endRecovery();
      co_await std::move(ending);
      if (takeovers != takeovers_) {
        throw CastError::disconnected();
      }
      const auto owner = ++channelOwner_;
      // Read before connect(). If the channel was already connected, freshChannel is false and the
      // running inbound loop is kept instead of being resubscribed.
      const bool wasOpen = connection_->state().kind() == CastSessionTypes::ConnectionState::Case::connected;
      auto opening = connection_->connect();
      co_await std::move(opening);
      auto starting = startOpenedChannel(owner, !wasOpen);
      co_await std::move(starting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The slot is cleared only if it still holds this open. A reconnect may have replaced it, and
  // that PendingOpen must stay for its own joiners.
  if (pendingOpen_ == open) {
    pendingOpen_.reset();
  }
  // Joined callers are woken only after the slot is cleared, so a caller that retries starts a new
  // open instead of joining this finished one.
  open->finish(failure);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Clearing recovery_ first is enough to stop a second run. openChannel has already set
// pendingOpen_, so scheduleRecoveryIfNeeded returns early while this run winds down.
asio::awaitable<void> CastSessionRuntime::endRecovery() {
  auto run = std::exchange(recovery_, nullptr);
  if (!run) {
    co_return;
  }
  run->cancel();
  // The run may be inside runBootstrap waiting for a reply; cancelling the bootstrap lets that
  // await return now.
  bootstrapTask_.cancel();
  // This may wait as long as the run's transport reconnect, which cancel() does not interrupt.
  auto waiting = run->task.wait();
  co_await std::move(waiting);
}

// What every freshly opened channel needs: the inbound loop, the platform
// namespaces (a failure there is handled, then rethrown) and the heartbeat.
// `owner` is the caller's claim on the channel; once someone else has taken
// it, the caller fails with `disconnected` and leaves the channel alone.
asio::awaitable<void> CastSessionRuntime::startOpenedChannel(std::uint64_t owner, bool freshChannel) {
  auto self = shared_from_this();
  // owner was taken before the transport awaited; a changed counter means a disconnect, a
  // reconnect, a shutdown or a recovery step moved in meanwhile.
  if (owner != channelOwner_) {
    // Taken over (or shut down) while the transport opened: start nothing on it.
    throw CastError::disconnected();
  }
  // Restarting the silence clock here keeps the heartbeat from judging this channel by the last
  // channel's final message.
  lastHeartbeatActivityAt_ = SteadyClock::now();
  if (freshChannel) {
    restartInboundLoop();
  } else {
    startInboundLoopIfNeeded();
  }
  auto bootstrapping = runBootstrap();
  // runBootstrap returns the failure instead of throwing, so the ownership check below runs first.
  // A channel taken over during bootstrap is left to its new owner without being closed here.
  const auto failure = co_await std::move(bootstrapping);
  if (owner != channelOwner_) {
    throw CastError::disconnected();
  }
  if (failure) {
    // Closes the channel and fails pending replies; the original error is then rethrown to the
    // caller and to any joined callers.
    auto step = handleBootstrapFailure(failure);
    co_await std::move(step);
    std::rethrow_exception(failure);
  }
  // The heartbeat starts only after a successful bootstrap, so a channel that failed bootstrap is
  // never pinged.
  startHeartbeatLoopIfNeeded();
}

// releaseChannel runs before the first await, so any opener or recovery still in flight sees the
// ownership change when it resumes.
asio::awaitable<void> CastSessionRuntime::disconnect(DisconnectReason reason) {
  auto self = shared_from_this();
  releaseChannel();
  auto closing = connection_->disconnect(reason);
  co_await std::move(closing);
}

// channelOwner_ makes in-flight openers give up, and takeovers_ aborts a connect waiting in
// endRecovery. Passing true stops the loops, a recovery run and the bootstrap. Failing pending
// replies ends every request waiting for an answer with `disconnected`.
void CastSessionRuntime::releaseChannel() {
  ++channelOwner_;
  ++takeovers_;
  resetRuntimeLoops(true);
  connectedApplicationTransportID_.reset();
  dispatcher_->failAllPendingReplies(CastError::disconnected());
}

// Calling it again does nothing. After it runs, connect, reconnect and scheduleRecoveryIfNeeded
// all refuse.
void CastSessionRuntime::shutDown() {
  if (shutDown_) {
    return;
  }
  shutDown_ = true;
  releaseChannel();
  // A channel that disconnect() closed holds nothing (a connect or reconnect in
  // progress would show in the state): no second close, no second event.
  if (connection_->state().kind() == CastSessionTypes::ConnectionState::Case::disconnected) {
    return;
  }
  // Closing the transport also abandons a transport connect still in progress.
  track(TaskHandle::spawn(executor_, closeAfterShutDown(shared_from_this()), "cast session shutdown"));
}

// Taking self by value keeps the runtime alive until the close finishes, even after every outside
// owner has let go.
asio::awaitable<void> CastSessionRuntime::closeAfterShutDown(std::shared_ptr<CastSessionRuntime> self) {
  auto closing = self->connection_->disconnect(DisconnectReason::requested);
  co_await std::move(closing);
}

// MARK: - Inbound loop and subscriptions

void CastSessionRuntime::startInboundLoopIfNeeded() {
  // A loop that ended (its stream finished with the last channel) reads nothing more.
  if (isInboundLoopRunning()) {
    return;
  }
  // The event transport wins when both exist, since it also carries binary frames, failures and
  // closes. With neither, no loop starts and inbound traffic is never read.
  if (inboundEventTransport_) {
    inboundTask_ = TaskHandle::spawn(executor_, eventLoop(shared_from_this(), inboundEventTransport_->inboundEvents()),
                                     "cast session inbound loop");
  } else if (inboundTransport_) {
    inboundTask_ = TaskHandle::spawn(executor_, messageLoop(shared_from_this(), inboundTransport_->inboundMessages()),
                                     "cast session inbound loop");
  } else {
    return;
  }
  // Tracked so that hasRunningTasks sees it.
  track(inboundTask_);
}

// A freshly opened channel needs a subscription taken after it opened: a
// loop still draining the last channel's stream would end without reading it.
void CastSessionRuntime::restartInboundLoop() {
  // Cancelling and clearing the handle first makes startInboundLoopIfNeeded subscribe again
  // instead of treating the old loop as still running.
  if (inboundTask_) {
    inboundTask_.cancel();
    inboundTask_ = {};
  }
  startInboundLoopIfNeeded();
}

// Finished tasks are pruned on each insert, so the list grows only with tasks that are still
// running.
void CastSessionRuntime::track(const TaskHandle& task) {
  std::erase_if(startedTasks_, [](const TaskHandle& started) { return started.isFinished(); });
  startedTasks_.push_back(task);
}

// Ends when next() yields nothing. Failure and close events schedule recovery but do not end the
// loop; the loop ends when a reset cancels it.
asio::awaitable<void> CastSessionRuntime::eventLoop(std::shared_ptr<CastSessionRuntime> self,
                                                    UnboundedStream<CastInboundTransportEvent> events) {
  for (;;) {
    auto next = events.next();
    auto event = co_await std::move(next);
    if (!event) {
      co_return;
    }
    switch (event->kind()) {
      case CastInboundTransportEvent::Kind::utf8: {
        // Any inbound frame counts as heartbeat activity, not only heartbeat messages.
        self->lastHeartbeatActivityAt_ = SteadyClock::now();
        auto step = self->processTextMessage(*event->message(), true);
        co_await std::move(step);
        break;
      }
      case CastInboundTransportEvent::Kind::binary:
        self->lastHeartbeatActivityAt_ = SteadyClock::now();
        self->emitNamespaceBinaryMessageIfNeeded(*event->binaryMessage());
        break;
      case CastInboundTransportEvent::Kind::failure: {
        // The error is reported to the connection before recovery is scheduled.
        const CastError error = *event->error();
        self->connection_->reportRuntimeError(error);
        // Only a `disconnected` error counts as the peer closing; any other error is recorded as a
        // network error.
        self->scheduleRecoveryIfNeeded(error == CastError::disconnected() ? DisconnectReason::remoteClosed
                                                                          : DisconnectReason::networkError);
        break;
      }
      case CastInboundTransportEvent::Kind::closed:
        self->scheduleRecoveryIfNeeded(DisconnectReason::remoteClosed);
        break;
    }
  }
}

// This stream has no failure or close events, and its end schedules nothing. Loss of the channel
// on this path shows up through heartbeat silence or a failed PING.
asio::awaitable<void> CastSessionRuntime::messageLoop(std::shared_ptr<CastSessionRuntime> self,
                                                      UnboundedStream<CastInboundMessage> messages) {
  for (;;) {
    auto next = messages.next();
    auto message = co_await std::move(next);
    if (!message) {
      co_return;
    }
    self->lastHeartbeatActivityAt_ = SteadyClock::now();
    auto step = self->processTextMessage(*message, false);
    co_await std::move(step);
  }
}

asio::awaitable<void> CastSessionRuntime::processTextMessage(const CastInboundMessage& message, bool fromEventLoop) {
  bool applied = false;
  std::exception_ptr failure;
  try {
    // The heartbeat result is not used: heartbeat messages still go to the dispatcher and the
    // status processor below.
    auto step = handleHeartbeatMessage(message);
    co_await std::move(step);
    // Lets the dispatcher match replies to waiting requests before the status processor updates
    // the store.
    dispatcher_->consumeInboundMessage(message);
    // True when the status processor took the message, which is the only trigger for the
    // application-transport sync below.
    applied = statusProcessor_->apply(message);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Cancellation is rethrown so the loop that awaits this ends. Any other failure only drops
    // this one message.
    if (isCancellation(failure)) {
      std::rethrow_exception(failure);
    }
    // The log code and metric tag say which loop dropped the message; the loop itself carries on
    // with the next one.
    const char* code = fromEventLoop ? "inbound_event_ignored" : "inbound_message_ignored";
    const std::string channel = message.route.namespace_.rawValue();
    log(Level::warning, code,
        fromEventLoop ? "Ignoring inbound transport event after processing failure"
                      : "Ignoring inbound message after processing failure",
        {{"error", errorText(failure)}, {"namespace", channel}});
    metric("cast.session.runtime.inbound_error", 1.0, "count", {{"code", code}, {"namespace", channel}});
    co_return;
  }
  // Only with receiverAndMedia restoration does an applied status connect to the running app's
  // transport. A failure there fails pending replies and may start recovery, but the message is
  // still emitted below.
  if (applied && stateRestorationPolicy_ == CastSessionTypes::StateRestorationPolicy::receiverAndMedia) {
    std::exception_ptr syncFailure;
    try {
      auto step = synchronizeApplicationTransportBootstrapIfNeeded();
      co_await std::move(step);
    } catch (...) {
      syncFailure = std::current_exception();
    }
    if (syncFailure) {
      if (isCancellation(syncFailure)) {
        std::rethrow_exception(syncFailure);
      }
      auto step = handleBackgroundRuntimeFailure(syncFailure, DisconnectReason::networkError);
      co_await std::move(step);
    }
  }
  // Runs after status handling, including after a non-cancellation sync failure. Core namespaces
  // are filtered out inside.
  emitNamespaceMessageIfNeeded(message);
}

// The member pointer picks which table gets the subscription, and ids come from one counter shared
// by both tables. The termination hook holds only a weak_ptr, so a stream that outlives the
// runtime does nothing when it ends.
template <class T>
UnboundedStream<T> CastSessionRuntime::subscribe(SubscriptionTable<T> CastSessionRuntime::*table,
                                                 std::optional<CastNamespace> channel) {
  auto [stream, continuation] = UnboundedStream<T>::make(executor_);
  const auto id = nextSubscriptionID_++;
  (this->*table).emplace(id, Subscription<T>{std::move(channel), continuation});
  std::weak_ptr<CastSessionRuntime> weakSelf = weak_from_this();
  auto executor = executor_;
  continuation.setOnTermination([weakSelf, executor, table, id] {
    // Removal is posted to executor_, so the table is never changed inside the termination
    // callback itself.
    asio::post(executor, [weakSelf, table, id] {
      if (auto self = weakSelf.lock()) {
        ((*self).*table).erase(id);
      }
    });
  });
  return std::move(stream);
}

UnboundedStream<CastInboundMessage> CastSessionRuntime::namespaceMessages(std::optional<CastNamespace> channel) {
  return subscribe(&CastSessionRuntime::messageSubscriptions_, std::move(channel));
}

UnboundedStream<CastNamespaceInboundEvent> CastSessionRuntime::namespaceEvents(std::optional<CastNamespace> channel) {
  return subscribe(&CastSessionRuntime::envelopeSubscriptions_, std::move(channel));
}

// Core namespaces never reach subscribers. A subscription without a channel receives every other
// namespace.
void CastSessionRuntime::emitNamespaceMessageIfNeeded(const CastInboundMessage& message) {
  const auto& channel = message.route.namespace_;
  if (channel.isCoreChromecastNamespace()) {
    return;
  }
  // Envelope subscribers get the text message wrapped as an event, before plain message
  // subscribers get it as is.
  for (const auto& [id, subscription] : envelopeSubscriptions_) {
    if (!subscription.channel || *subscription.channel == channel) {
      subscription.continuation.yield(CastNamespaceInboundEvent(message));
    }
  }
  for (const auto& [id, subscription] : messageSubscriptions_) {
    if (!subscription.channel || *subscription.channel == channel) {
      subscription.continuation.yield(message);
    }
  }
}

// Binary frames go only to envelope subscribers; plain message subscriptions never see them.
void CastSessionRuntime::emitNamespaceBinaryMessageIfNeeded(const CastInboundBinaryMessage& message) {
  const auto& channel = message.route.namespace_;
  if (channel.isCoreChromecastNamespace()) {
    return;
  }
  for (const auto& [id, subscription] : envelopeSubscriptions_) {
    if (!subscription.channel || *subscription.channel == channel) {
      subscription.continuation.yield(CastNamespaceInboundEvent(message));
    }
  }
}

// MARK: - Platform bootstrap

asio::awaitable<void> CastSessionRuntime::bootstrapPlatformNamespaces() {
  // Cleared so that the first applied receiver status on the new channel connects to the app's
  // transport again.
  connectedApplicationTransportID_.reset();
  // Untracked: the CONNECT expects no reply and is only written.
  auto connect = dispatcher_->sendUntracked(CastNamespace::connection(), CastMessageTarget::platform(),
                                            CastWire::Connection::ConnectRequest{});
  co_await std::move(connect);
  // The only awaited reply in bootstrap. A failure or time-out here fails the whole bootstrap and,
  // through the caller, the open.
  auto status = dispatcher_->sendAndAwaitReply(CastNamespace::receiver(), CastMessageTarget::platform(),
                                               CastWire::Receiver::GetStatusRequest{});
  co_await std::move(status);
  const auto& capabilities = device_.capabilities;
  // The multizone queries are sent only to devices with the group or multizone capability; others
  // finish bootstrap here.
  if (!capabilities.contains(CastDeviceCapability::group) && !capabilities.contains(CastDeviceCapability::multizone)) {
    co_return;
  }
  try {
    // send, not sendAndAwaitReply: the reply, if any, is handled elsewhere, and only a send error
    // is caught.
    auto send = dispatcher_->send(CastNamespace::multizone(), CastMessageTarget::platform(),
                                  CastWire::Multizone::GetStatusRequest{});
    co_await std::move(send);
  } catch (const std::exception&) {
    // Multizone requests are best effort: a group still works without them.
  }
  try {
    auto send = dispatcher_->send(CastNamespace::multizone(), CastMessageTarget::platform(),
                                  CastWire::Multizone::GetCastingGroupsRequest{});
    co_await std::move(send);
  } catch (const std::exception&) {
  }
}

// Bootstrap runs as its own task, so another owner can cancel it through bootstrapTask_. Its error
// comes back as an exception_ptr rather than a throw, and an empty pointer means success.
asio::awaitable<std::exception_ptr> CastSessionRuntime::runBootstrap() {
  auto failure = std::make_shared<std::exception_ptr>();
  auto task = TaskHandle::spawn(executor_, bootstrapTask(shared_from_this(), failure), "cast session bootstrap");
  bootstrapTask_ = task;
  track(task);
  std::exception_ptr waitFailure;
  try {
    auto waiting = task.wait();
    co_await std::move(waiting);
  } catch (...) {
    waitFailure = std::current_exception();
  }
  // A failed wait means the caller itself was cancelled; the caller's cancellation error is
  // returned in place of the bootstrap's result.
  if (waitFailure) {
    // The caller was cancelled: its bootstrap goes with it.
    task.cancel();
    co_return waitFailure;
  }
  // Holds the bootstrap's own error, which may be a cancellation if another owner cancelled
  // bootstrapTask_. Callers therefore check ownership before acting on it.
  co_return *failure;
}

asio::awaitable<void> CastSessionRuntime::bootstrapTask(std::shared_ptr<CastSessionRuntime> self,
                                                        std::shared_ptr<std::exception_ptr> failure) {
  try {
    auto step = self->bootstrapPlatformNamespaces();
    co_await std::move(step);
  } catch (...) {
    *failure = std::current_exception();
  }
}

// MARK: - Heartbeat

void CastSessionRuntime::startHeartbeatLoopIfNeeded() {
  // A loop that ended after handing a silence to recovery is started again.
  if ((heartbeatTask_ && !heartbeatTask_.isFinished()) || !(heartbeatInterval_ > 0)) {
    return;
  }
  // The interval is captured at spawn; heartbeatInterval_ is not reread by a running loop.
  heartbeatTask_ =
      TaskHandle::spawn(executor_, heartbeatLoop(shared_from_this(), heartbeatInterval_), "cast session heartbeat");
  track(heartbeatTask_);
}

// Pings go out every interval, and the silence threshold is three intervals but never under a
// quarter second. With interval 5 it pings every 5 s and gives up after 15 s of silence. With
// interval 0.05 the threshold is 0.25 s, not 0.15 s.
asio::awaitable<void> CastSessionRuntime::heartbeatLoop(std::shared_ptr<CastSessionRuntime> self, double interval) {
  const auto every = CastTaskTiming::nanoseconds(interval, 0);
  const auto threshold = CastTaskTiming::nanoseconds(std::max(3 * interval, 0.25), 0);
  // The first PING is due one interval after the loop starts.
  auto nextPing = saturatingDeadline(SteadyClock::now(), every);
  for (;;) {
    auto cancelled = isCancelled();
    if (co_await std::move(cancelled)) {
      co_return;
    }
    // Awake for the next PING, or at the moment the device will have been quiet for the
    // threshold, whichever comes first: silence is noticed when it passes, not a PING later.
    asio::steady_timer timer(self->executor_,
                             std::min(nextPing, saturatingDeadline(self->lastHeartbeatActivityAt_, threshold)));
    try {
      auto step = timer.async_wait(asio::use_awaitable);
      co_await std::move(step);
    } catch (const std::exception&) {
      // The timer throws when the loop is cancelled, which ends the loop.
      co_return;
    }
    auto cancelledAfterSleep = isCancelled();
    if (co_await std::move(cancelledAfterSleep)) {
      co_return;
    }
    const auto now = SteadyClock::now();
    // Silence ends this loop after handing off to recovery. A later successful open or recovery
    // starts a new heartbeat loop.
    if (now >= saturatingDeadline(self->lastHeartbeatActivityAt_, threshold)) {
      self->scheduleRecoveryIfNeeded(DisconnectReason::heartbeatTimeout);
      co_return;
    }
    if (now < nextPing) {
      continue;  // woken for a silence that a message has ended since
    }
    // Sent by a task of its own: a PING the socket cannot take yet (a slow device behind a long
    // queue) must not hold back the silence check. One still waiting is PING enough.
    if (!self->pingTask_ || self->pingTask_.isFinished()) {
      // At most one PING task exists at a time; a still-pending one stands in for this PING.
      self->pingTask_ = TaskHandle::spawn(self->executor_, pingTask(self), "cast session ping");
      self->track(self->pingTask_);
    }
    // The next PING is scheduled from the actual wake time, so a late wake-up shifts the schedule
    // instead of sending a burst.
    nextPing = saturatingDeadline(now, every);
  }
}

// A failed PING fails pending replies and schedules recovery as a network error; a cancelled one
// does nothing.
asio::awaitable<void> CastSessionRuntime::pingTask(std::shared_ptr<CastSessionRuntime> self) {
  // The transport bounds this write and sends it ahead of any queue: a device that stops
  // reading fails it (and the channel) once the frame in flight stalls.
  std::exception_ptr failure;
  try {
    auto ping = self->dispatcher_->sendUntracked(CastNamespace::heartbeat(), CastMessageTarget::platform(),
                                                 CastWire::Heartbeat::Message{CastWire::Heartbeat::MessageType::ping});
    co_await std::move(ping);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation comes from resetRuntimeLoops and is not a channel failure.
  if (failure && !isCancellation(failure)) {
    auto step = self->handleBackgroundRuntimeFailure(failure, DisconnectReason::networkError);
    co_await std::move(step);
  }
}

// Returns whether this was a decodable heartbeat message. An undecodable payload returns false,
// but the calling loop has already stamped the activity time.
asio::awaitable<bool> CastSessionRuntime::handleHeartbeatMessage(const CastInboundMessage& message) {
  if (message.route.namespace_ != CastNamespace::heartbeat()) {
    co_return false;
  }
  CastWire::Heartbeat::Message decoded;
  try {
    decoded = CastMessageJSONCodec::decodePayload<CastWire::Heartbeat::Message>(message.payloadUTF8);
  } catch (const std::exception&) {
    co_return false;
  }
  // A PONG from the device needs no answer; it only refreshes the activity time below.
  if (decoded.type == CastWire::Heartbeat::MessageType::ping) {
    answerPing();
  }
  lastHeartbeatActivityAt_ = SteadyClock::now();
  co_return true;
}

// At most one PONG task runs. PINGs that arrive while it sends only set pongOwed_, so three PINGs
// during one send lead to exactly one more PONG.
void CastSessionRuntime::answerPing() {
  if (pongUnderWay_) {
    pongOwed_ = true;
    return;
  }
  pongUnderWay_ = true;
  track(TaskHandle::spawn(executor_, pongTask(shared_from_this()), "cast session pong"));
}

asio::awaitable<void> CastSessionRuntime::pongTask(std::shared_ptr<CastSessionRuntime> self) {
  // However the task ends, the next PING is answered again.
  struct Done {
    CastSessionRuntime& runtime;
    // Runs on normal exit, early return and cancellation alike, so a failed send never leaves
    // later PINGs unanswered.
    ~Done() { runtime.pongUnderWay_ = runtime.pongOwed_ = false; }
  } done{*self};
  do {
    // Cleared before each send, so a PING arriving during this send sets it again and the loop
    // runs once more.
    self->pongOwed_ = false;
    try {
      auto pong =
          self->dispatcher_->sendUntracked(CastNamespace::heartbeat(), CastMessageTarget::platform(),
                                           CastWire::Heartbeat::Message{CastWire::Heartbeat::MessageType::pong});
      co_await std::move(pong);
    } catch (...) {
      // A channel that cannot take a PONG fails on its read side or at the heartbeat's PING.
      co_return;
    }
  } while (self->pongOwed_);
}

// MARK: - Application-transport synchronisation

asio::awaitable<void> CastSessionRuntime::synchronizeApplicationTransportBootstrapIfNeeded() {
  std::optional<CastTransportID> transportID;
  // The target is the transport of the app in the store's current receiver status; without an app
  // there is nothing to connect to.
  if (const auto& status = stateStore_->receiverStatus(); status && status->app) {
    transportID = status->app->transportID;
  }
  if (!transportID) {
    // Forgetting the id means the same transport is connected again if an app with it reappears
    // later.
    connectedApplicationTransportID_.reset();
    co_return;
  }
  // A status for an app whose transport is already connected sends nothing, so repeated statuses
  // cost no traffic.
  if (transportID == connectedApplicationTransportID_) {
    co_return;
  }
  // Recorded before the awaits, so a status applied while the CONNECT is in flight finds the id
  // already set and does not connect a second time.
  connectedApplicationTransportID_ = transportID;
  auto connect = dispatcher_->sendUntracked(CastNamespace::connection(), CastMessageTarget::transport(*transportID),
                                            CastWire::Connection::ConnectRequest{});
  co_await std::move(connect);
  // Tracked id, no waiter: the MEDIA_STATUS answer goes to the status processor.
  auto command = dispatcher_->makeEncodedCommand(CastNamespace::media(), CastMessageTarget::transport(*transportID),
                                                 toJSON(CastWire::Media::GetStatusRequest{}), true);
  // Goes straight to the command transport rather than through a dispatcher send method; the
  // encoded command already carries its request id.
  auto send = commandTransport_->send(std::move(command));
  co_await std::move(send);
}

asio::awaitable<bool> CastSessionRuntime::awaitWritesAcknowledged(double timeoutSeconds, std::uint64_t since) {
  // The shared_ptr is copied into a local so the transport stays alive across the await.
  auto transport = commandTransport_;
  auto waiting = transport->awaitWritesAcknowledged(timeoutSeconds, since);
  co_return co_await std::move(waiting);
}

// MARK: - Recovery

void CastSessionRuntime::scheduleRecoveryIfNeeded(DisconnectReason reason) {
  // At most one run at a time, and none after shutdown.
  if (recovery_ || shutDown_) {
    return;
  }
  if (pendingOpen_) {
    // A run would outlive the caller's failed open and reconnect behind its back.
    dispatcher_->failAllPendingReplies(CastError::disconnected());
    return;
  }
  auto run = std::make_shared<RecoveryRun>();
  // recovery_ is set before the task starts, so a failure raised while the run is being spawned
  // finds a run already in place.
  recovery_ = run;
  run->task = TaskHandle::spawn(executor_, recoveryTask(shared_from_this(), run, reason), "cast session recovery");
  track(run->task);
}

asio::awaitable<void> CastSessionRuntime::recoveryTask(std::shared_ptr<CastSessionRuntime> self,
                                                       std::shared_ptr<RecoveryRun> run, DisconnectReason reason) {
  auto step = self->performRecovery(reason, run);
  co_await std::move(step);
  // A newer run may have replaced this one after a reset: leave that one in place.
  if (self->recovery_ == run) {
    self->recovery_.reset();
  }
}

asio::awaitable<void> CastSessionRuntime::performRecovery(DisconnectReason reason, std::shared_ptr<RecoveryRun> run) {
  const auto reasonValue = reasonText(reason);
  const auto traceID = boost::uuids::random_generator()();
  trace(Phase::begin, traceID, {{"reason", reasonValue}});

  // Bumping the owner first makes any opener or earlier attempt still in flight give up when it
  // resumes.
  ++channelOwner_;
  // Passing false keeps recovery_ (this run) and the bootstrap handle; only the inbound, heartbeat
  // and PING tasks are stopped.
  resetRuntimeLoops(false);
  connectedApplicationTransportID_.reset();
  dispatcher_->failAllPendingReplies(CastError::disconnected());
  // The close uses the recovery's reason, so the connection's disconnect reflects why the channel
  // was lost.
  auto closing = connection_->disconnect(reason);
  co_await std::move(closing);

  // Without auto-reconnect the run still closes the channel; it just never reopens it.
  if (!autoReconnect_) {
    log(Level::info, "recovery_skipped_auto_reconnect_disabled", "Skipping recovery because autoReconnect is disabled",
        {{"reason", reasonValue}});
    emitRecoveryTraceEnd(traceID, "disabled", std::nullopt);
    co_return;
  }
  log(Level::info, "recovery_started", "Starting reconnect recovery loop", {{"reason", reasonValue}});
  metric("cast.session.recovery.started", 1.0, "count", {{"reason", reasonValue}});
  const auto recoveryStart = SteadyClock::now();
  if (run->cancelled) {
    emitRecoveryTraceEnd(traceID, "cancelled", std::nullopt);
    co_return;
  }

  const auto giveUp = [&](std::int64_t attemptsMade) {
    log(Level::warning, "reconnect_give_up", "Reconnect attempt cap reached",
        {{"maxAttempts", std::to_string(*reconnectPolicy_.maxAttempts)},
         {"reason", reasonValue},
         {"attempt", std::to_string(attemptsMade)}});
    metric("cast.session.reconnect.give_up", 1.0, "count", {{"reason", reasonValue}});
    emitRecoveryTraceEnd(traceID, "max_attempts_reached", attemptsMade);
  };

  std::int64_t attempt = 1;
  // A cap below 1 gives up before any attempt. For example, maxAttempts 0 logs reason and attempt
  // 0 and ends the trace as "max_attempts_reached".
  if (reconnectPolicy_.maxAttempts && *reconnectPolicy_.maxAttempts < 1) {
    giveUp(0);
    co_return;
  }
  for (;;) {
    const auto attemptText = std::to_string(attempt);
    bool attemptFailed = false;

    // The wait happens only when the policy asks for it and a monitor exists; otherwise each
    // attempt reconnects at once.
    if (reconnectPolicy_.waitsForReachableNetworkPath && networkPathMonitor_) {
      auto current = networkPathMonitor_->status();
      const auto status = co_await std::move(current);
      if (status != CastNetworkPathStatus::satisfied) {
        log(Level::info, "network_wait_started", "Waiting for reachable network path before reconnect",
            {{"status", std::string(rawValue(status))}, {"reason", reasonValue}, {"attempt", attemptText}});
        // A task of its own, so that cancelling the run also ends an unlimited wait.
        auto reachable = std::make_shared<bool>(false);
        run->networkWait = TaskHandle::spawn(
            executor_, waitForPath(networkPathMonitor_, reconnectPolicy_.networkPathWaitTimeout, reachable),
            "cast session network wait");
        track(run->networkWait);
        // Covers a cancel that arrived between spawning the wait and awaiting it, so an unlimited
        // wait cannot start unobserved.
        if (run->cancelled) {
          run->networkWait.cancel();
        }
        auto waited = run->networkWait.wait();
        co_await std::move(waited);
        if (run->cancelled) {
          emitRecoveryTraceEnd(traceID, "cancelled", std::nullopt);
          co_return;
        }
        // A time-out counts as a failed attempt: it uses up one of maxAttempts and is followed by
        // the normal backoff.
        if (!*reachable) {
          log(Level::warning, "network_wait_timeout", "Timed out waiting for reachable network path",
              {{"reason", reasonValue}, {"attempt", attemptText}});
          metric("cast.session.reconnect.network_wait_timeout", 1.0, "count", {{"attempt", attemptText}});
          attemptFailed = true;
        }
      }
    }

    if (!attemptFailed) {
      const auto attemptStart = SteadyClock::now();
      metric("cast.session.reconnect.attempt", 1.0, "count", {{"attempt", attemptText}});
      std::exception_ptr failure;
      // Each attempt claims the channel afresh, so an opener that started earlier gives up when it
      // resumes.
      const auto owner = ++channelOwner_;
      try {
        auto reopening = connection_->reconnect();
        co_await std::move(reopening);
      } catch (...) {
        failure = std::current_exception();
      }
      // Checked before the failure, so a cancelled run never logs the reconnect error of a channel
      // that now belongs to someone else.
      if (run->cancelled) {
        // Whoever cancelled the run owns the channel now, opened or not.
        emitRecoveryTraceEnd(traceID, "cancelled", std::nullopt);
        co_return;
      }
      if (failure) {
        log(Level::warning, "reconnect_attempt_failed", "Reconnect attempt failed",
            {{"error", errorText(failure)}, {"reason", reasonValue}, {"attempt", attemptText}});
        metric("cast.session.reconnect.failure", 1.0, "count", {{"attempt", attemptText}});
        attemptFailed = true;
      } else {
        // The new channel gets a fresh silence clock and a new subscription, as in
        // startOpenedChannel.
        lastHeartbeatActivityAt_ = SteadyClock::now();
        restartInboundLoop();
        auto bootstrapping = runBootstrap();
        failure = co_await std::move(bootstrapping);
        // A cancel or takeover during bootstrap leaves the channel to its new owner, and no
        // bootstrap-failure close runs.
        if (run->cancelled || owner != channelOwner_) {
          emitRecoveryTraceEnd(traceID, "cancelled", std::nullopt);
          co_return;
        }
        if (failure) {
          // The failed bootstrap closes the channel, and the next attempt reconnects from scratch.
          auto step = handleBootstrapFailure(failure);
          co_await std::move(step);
          attemptFailed = true;
        } else {
          startHeartbeatLoopIfNeeded();
          log(Level::info, "reconnect_success", "Reconnect recovery succeeded",
              {{"reason", reasonValue}, {"attempt", attemptText}});
          metric("cast.session.reconnect.success", 1.0, "count", {{"attempt", attemptText}});
          metric("cast.session.reconnect.attempt_duration", secondsSince(attemptStart), "seconds",
                 {{"attempt", attemptText}});
          metric("cast.session.recovery.duration", secondsSince(recoveryStart), "seconds", {{"attempts", attemptText}});
          emitRecoveryTraceEnd(traceID, "success", attempt);
          co_return;
        }
      }
    }

    // Next attempt.
    const std::int64_t made = attempt;
    // Worked case with maxAttempts 3: after attempt 1 fails, made is 1 and attempt becomes 2; the
    // cap is not reached, so the run backs off and retries. After attempt 3 fails, made is 3 and
    // attempt becomes 4; 3 < 4, so the run gives up with 3 attempts.
    attempt += 1;
    if (run->cancelled) {
      emitRecoveryTraceEnd(traceID, "cancelled", std::nullopt);
      co_return;
    }
    if (reconnectPolicy_.maxAttempts && *reconnectPolicy_.maxAttempts < attempt) {
      giveUp(made);
      co_return;
    }
    // The delay is computed from the attempt just made and a fresh value from the random source;
    // the formula lives in the policy.
    const double delay = reconnectPolicy_.retryDelay(made, reconnectRandomUnit_());
    // A zero or negative delay retries at once, with no timer.
    if (delay > 0) {
      metric("cast.session.reconnect.delay", delay, "seconds", {{"attempt", std::to_string(attempt)}});
      run->sleep = std::make_shared<asio::steady_timer>(
          executor_, saturatingDeadline(SteadyClock::now(), CastTaskTiming::nanoseconds(delay, 0)));
      boost::system::error_code slept;
      auto sleep = run->sleep->async_wait(asio::redirect_error(asio::use_awaitable, slept));
      co_await std::move(sleep);
      run->sleep.reset();
      // cancel() cancelling the timer sets the error code; the trace end then reports the attempts
      // made so far.
      if (slept || run->cancelled) {
        emitRecoveryTraceEnd(traceID, "cancelled", made);
        co_return;
      }
    }
  }
}

// Skipped when no trace callback is set. The "attempts" attribute is added only when a count is
// given, so cancelled and disabled outcomes mostly carry none.
void CastSessionRuntime::emitRecoveryTraceEnd(const boost::uuids::uuid& traceID, const char* outcome,
                                              std::optional<std::int64_t> attempts) {
  if (!observability_.onTrace) {
    return;
  }
  std::map<std::string, std::string> attributes{{"outcome", outcome}};
  if (attempts) {
    attributes.emplace("attempts", std::to_string(*attempts));
  }
  trace(Phase::end, traceID, std::move(attributes));
}

// MARK: - Failure handling and teardown

asio::awaitable<void> CastSessionRuntime::handleBootstrapFailure(std::exception_ptr error) {
  const auto castError = asCastError(error);
  // Passing false keeps a recovery run that may be the caller, so a failed recovery bootstrap does
  // not cancel its own run.
  resetRuntimeLoops(false);
  connectedApplicationTransportID_.reset();
  dispatcher_->failAllPendingReplies(castError);
  connection_->reportRuntimeError(castError);
  // The close always reports networkError, whatever the bootstrap error was.
  auto closing = connection_->disconnect(DisconnectReason::networkError);
  co_await std::move(closing);
}

// The channel is not closed here; the recovery run it schedules closes it. If a run exists, or an
// open is pending, the replies still fail and no run starts.
asio::awaitable<void> CastSessionRuntime::handleBackgroundRuntimeFailure(std::exception_ptr error,
                                                                         DisconnectReason recoveryReason) {
  const auto castError = asCastError(error);
  dispatcher_->failAllPendingReplies(castError);
  connection_->reportRuntimeError(castError);
  scheduleRecoveryIfNeeded(recoveryReason);
  co_return;
}

// Each handle is cancelled and then cleared, so the "if needed" starters treat the loop as absent
// and spawn a new one.
void CastSessionRuntime::resetRuntimeLoops(bool cancelRecoveryTask) {
  if (inboundTask_) {
    inboundTask_.cancel();
    inboundTask_ = {};
  }
  if (heartbeatTask_) {
    heartbeatTask_.cancel();
    heartbeatTask_ = {};
  }
  if (pingTask_) {
    pingTask_.cancel();
    pingTask_ = {};
  }
  // True only for callers that take the channel over: openChannel's reconnect and releaseChannel.
  if (cancelRecoveryTask) {
    if (recovery_) {
      recovery_->cancel();
      recovery_.reset();
    }
    // The bootstrap of whoever held the channel before: its waiting request ends now, not at its time-out.
    bootstrapTask_.cancel();
  }
  // Prunes finished handles so hasRunningTasks and the list reflect what is still running.
  std::erase_if(startedTasks_, [](const TaskHandle& task) { return task.isFinished(); });
}

// MARK: - Observability

void CastSessionRuntime::log(Level level, const char* code, const char* message,
                             std::map<std::string, std::string> metadata) const {
  // With no log callback this does nothing, and the metadata map is dropped.
  if (observability_.onLog) {
    observability_.onLog({level, code, message, std::move(metadata), std::chrono::system_clock::now()});
  }
}

void CastSessionRuntime::metric(const char* name, double value, const char* unit,
                                std::map<std::string, std::string> dimensions) const {
  if (observability_.onMetric) {
    observability_.onMetric({name, value, unit, std::move(dimensions), std::chrono::system_clock::now()});
  }
}

// Every trace carries the fixed span name "cast.session.recovery", because recovery runs are the
// only thing traced here.
void CastSessionRuntime::trace(Phase phase, const boost::uuids::uuid& traceID,
                               std::map<std::string, std::string> attributes) const {
  if (observability_.onTrace) {
    observability_.onTrace(
        {"cast.session.recovery", phase, traceID, std::move(attributes), std::chrono::system_clock::now()});
  }
}

}  // namespace beamwright
