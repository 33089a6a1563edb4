/*
 * Implements the public session by forwarding to a shared runtime that owns the TLS transport, the
 * connection, the state store and the media, receiver and multizone channels. Each lifecycle call
 * goes through a free coroutine that holds its own copy of the runtime pointer. Most other
 * multi-step coroutines copy their pointer before the first suspension. Status readers return what
 * the state store holds at the moment they run. Refresh and probe send requests and then read the
 * store, and the polling waits re-probe until a steady-clock deadline.
 */
#include "Beamwright/Public/Session/CastSession.hpp"

#include "Beamwright/Internal/Session/CastSessionRuntime.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"
#include "Beamwright/Internal/Transport/NWTLSCastV2Transport.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>

namespace beamwright {

namespace asio = boost::asio;

namespace {

// Builds the transport with the session receive chunk size and the configured command time-out,
// then wraps it as the runtime's transport. The executor is copied into the transport and moved
// into the runtime.
std::shared_ptr<CastSessionRuntime> makeRuntime(asio::any_io_executor executor, CastDeviceDescriptor device,
                                                const CastSessionTypes::Configuration& configuration,
                                                CastSessionTypes::Observability observability) {
  // The command time-out bounds each write too: a device that stops reading fails the channel.
  auto transport = std::make_shared<NWTLSCastV2Transport>(
      executor, device, NWTLSCastV2Transport::sessionReceiveChunkSize, configuration.commandTimeout);
  return CastSessionRuntime::create(std::move(executor), std::move(device), CastSessionTransport::of(transport),
                                    configuration, std::move(observability));
}

// The lifecycle operations run on the runtime they were called on, held from the
// call, so the session may go while one of them is pending.
asio::awaitable<void> connectRuntime(std::shared_ptr<CastSessionRuntime> runtime, bool onlyIfNeeded) {
  // With onlyIfNeeded, a connecting, connected or reconnecting state returns at once; only
  // disconnected or failed go on to open.
  if (onlyIfNeeded) {
    switch (runtime->connection()->state().kind()) {
      case CastSession::ConnectionState::Case::connecting:
      case CastSession::ConnectionState::Case::connected:
      case CastSession::ConnectionState::Case::reconnecting:
        co_return;
      case CastSession::ConnectionState::Case::disconnected:
      case CastSession::ConnectionState::Case::failed:
        break;
    }
  }
  auto opening = runtime->connect();
  co_await std::move(opening);
}

asio::awaitable<void> disconnectRuntime(std::shared_ptr<CastSessionRuntime> runtime,
                                        CastSession::DisconnectReason reason) {
  auto closing = runtime->disconnect(reason);
  co_await std::move(closing);
}

asio::awaitable<void> reconnectRuntime(std::shared_ptr<CastSessionRuntime> runtime) {
  auto reopening = runtime->reconnect();
  co_await std::move(reopening);
}

// Reads the awaiting coroutine's cancellation state and throws through throwCancelled on any
// cancellation type, so a poll loop stops between probes.
asio::awaitable<void> throwIfCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throwCancelled();
  }
}

}  // namespace

CastSession::CastSession(asio::any_io_executor executor, CastDeviceDescriptor device, Configuration configuration,
                         Observability observability)
    : CastSession(makeRuntime(std::move(executor), std::move(device), configuration, std::move(observability))) {}

// The three channel pointers are read from runtime_ in this list. Members initialize in
// declaration order, so this needs runtime_ declared before them.
CastSession::CastSession(std::shared_ptr<CastSessionRuntime> runtime)
    : runtime_(std::move(runtime)),
      media_(runtime_->media()),
      receiver_(runtime_->receiver()),
      multizone_(runtime_->multizone()) {}

const CastDeviceDescriptor& CastSession::device() const noexcept { return runtime_->device(); }

asio::awaitable<void> CastSession::connect() { return connectRuntime(runtime_, false); }

asio::awaitable<void> CastSession::connectIfNeeded() { return connectRuntime(runtime_, true); }

asio::awaitable<void> CastSession::disconnect(DisconnectReason reason) { return disconnectRuntime(runtime_, reason); }

asio::awaitable<void> CastSession::reconnect() { return reconnectRuntime(runtime_); }

// asio awaitables start lazily, so the mark is taken when the coroutine is first awaited, not when
// writeMark() is called.
asio::awaitable<CastSession::WriteMark> CastSession::writeMark() { co_return WriteMark{runtime_->writeMark()}; }

asio::awaitable<bool> CastSession::awaitWritesAcknowledged(double timeoutSeconds, WriteMark since) {
  auto runtime = runtime_;
  auto waiting = runtime->awaitWritesAcknowledged(timeoutSeconds, since.unacknowledgedEnds);
  co_return co_await std::move(waiting);
}

asio::awaitable<bool> CastSession::awaitWritesAcknowledged(double timeoutSeconds) {
  auto runtime = runtime_;
  // With no mark given, the current one is read when this coroutine first runs, just before the
  // wait starts.
  auto waiting = runtime->awaitWritesAcknowledged(timeoutSeconds, runtime->writeMark());
  co_return co_await std::move(waiting);
}

asio::awaitable<CastRequestID> CastSession::launchDefaultMediaReceiver() {
  auto receiver = receiver_;
  auto launch = receiver->launch(CastAppID::defaultMediaReceiver());
  co_return co_await std::move(launch);
}

asio::awaitable<CastRequestID> CastSession::launchYouTube() {
  auto receiver = receiver_;
  auto launch = receiver->launch(CastAppID::youtube());
  co_return co_await std::move(launch);
}

// The receiver status request goes first, and its failure ends the call. Each later request
// swallows only CastError, so one failing does not stop the others, while other exception types
// still propagate.
asio::awaitable<void> CastSession::refreshStatuses() {
  auto runtime = runtime_;
  auto request = runtime->receiver()->getStatus();
  co_await std::move(request);
  // Without a running application the media request fails; the rest still goes out.
  try {
    auto request = runtime->media()->getStatus();
    co_await std::move(request);
  } catch (const CastError&) {
  }
  try {
    auto request = runtime->multizone()->getStatus();
    co_await std::move(request);
  } catch (const CastError&) {
  }
  try {
    auto request = runtime->multizone()->getCastingGroups();
    co_await std::move(request);
  } catch (const CastError&) {
  }
}

// Sends a receiver status request and returns whatever the store then holds, even when the request
// failed. Only a cancellation is rethrown, and exceptions not derived from std::exception are not
// caught.
asio::awaitable<std::optional<CastReceiverStatus>> CastSession::probeReceiverStatus() {
  auto runtime = runtime_;
  try {
    auto request = runtime->receiver()->getStatus();
    co_await std::move(request);
  } catch (const std::exception& error) {
    // A probe judges whatever is stored; only the caller's cancellation ends the wait.
    if (isCancellation(std::current_exception())) {
      throw;
    }
  }
  co_return runtime->stateStore()->receiverStatus();
}

template <class Probe>
asio::awaitable<bool> CastSession::poll(double timeoutSeconds, double pollIntervalSeconds, Probe probe) {
  using Clock = std::chrono::steady_clock;
  // The time-out is clamped to [0, 1e9] seconds before conversion. A negative value gives a
  // deadline of now, and a huge one cannot overflow the clock.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::clamp(timeoutSeconds, 0.0, 1e9)));
  // Intervals under 0.01 s, zero and negatives included, are raised to 0.01 s.
  const auto pause = CastTaskTiming::nanoseconds(std::max(pollIntervalSeconds, 0.01), 0);
  while (Clock::now() < deadline) {
    auto check = throwIfCancelled();
    co_await std::move(check);
    auto probing = probeReceiverStatus();
    const auto status = co_await std::move(probing);
    if (probe(status)) {
      co_return true;
    }
    auto step = sleepNanoseconds(pause);
    co_await std::move(step);
  }
  // After the deadline, one last probe always runs, so a zero time-out still checks once; the
  // result is that probe's verdict.
  auto check = throwIfCancelled();
  co_await std::move(check);
  auto probing = probeReceiverStatus();
  const auto status = co_await std::move(probing);
  co_return probe(status);
}

asio::awaitable<std::optional<CastRunningApp>> CastSession::waitForApp(CastAppID appID, double timeoutSeconds,
                                                                       double pollIntervalSeconds) {
  std::optional<CastRunningApp> found;
  // Matches only when the running app has this id and a transport id. The app is copied into
  // found, which the lambda captures by reference and which outlives the poll.
  auto wait = poll(timeoutSeconds, pollIntervalSeconds, [&](const std::optional<CastReceiverStatus>& status) {
    if (status && status->app && status->app->appID == appID && status->app->transportID) {
      found = status->app;
      return true;
    }
    return false;
  });
  co_await std::move(wait);
  co_return found;
}

asio::awaitable<bool> CastSession::waitForNamespace(CastNamespace channel, std::optional<CastAppID> appID,
                                                    double timeoutSeconds, double pollIntervalSeconds) {
  auto wait = poll(timeoutSeconds, pollIntervalSeconds, [&](const std::optional<CastReceiverStatus>& status) {
    // No status, no app, or a different app when appID is given never matches. Otherwise the app
    // must list the namespace's raw value.
    if (!status || !status->app || (appID && status->app->appID != *appID)) {
      return false;
    }
    const auto& offered = status->app->namespaces;
    return std::find(offered.begin(), offered.end(), channel.rawValue()) != offered.end();
  });
  co_return co_await std::move(wait);
}

// The state is read when the coroutine runs, not when connectionState() is called.
asio::awaitable<CastSession::ConnectionState> CastSession::connectionState() {
  co_return runtime_->connection()->state();
}

asio::awaitable<UnboundedStream<CastSession::ConnectionEvent>> CastSession::connectionEvents() {
  co_return runtime_->connection()->events();
}

asio::awaitable<std::optional<CastReceiverStatus>> CastSession::receiverStatus() {
  co_return runtime_->stateStore()->receiverStatus();
}

asio::awaitable<std::optional<CastMediaStatus>> CastSession::mediaStatus() {
  co_return runtime_->stateStore()->mediaStatus();
}

asio::awaitable<std::optional<CastMultizoneStatus>> CastSession::multizoneStatus() {
  co_return runtime_->stateStore()->multizoneStatus();
}

asio::awaitable<CastSession::StateSnapshot> CastSession::snapshot() {
  auto runtime = runtime_;
  StateSnapshot current = runtime->stateStore()->snapshot();
  co_return current;
}

asio::awaitable<UnboundedStream<CastSession::StateEvent>> CastSession::stateEvents() {
  co_return runtime_->stateStore()->events();
}

}  // namespace beamwright
