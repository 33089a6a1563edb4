/*
 * Browses the Cast DNS-SD service type through an Avahi browse session and turns its notifications
 * into device events. Session callbacks are posted to the strand tagged with the browse's
 * generation, so notifications from an ended browse are dropped and every state change happens on
 * the strand. Each added instance is asked to resolve; each result starts a task that confirms the
 * address by a TCP connect raced against resolveTimeout_, then builds a descriptor and emits an
 * upsert. Per service, instancesByService_ tracks the instances seen, resolutionTasks_ the one
 * running resolution with its token, and discoveredDeviceIDsByService_ the ID already announced,
 * which is what a removal reports.
 */
#include "Beamwright/Internal/Discovery/NWDNSSDDiscoveryBrowser.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastLog.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

namespace beamwright {

namespace asio = boost::asio;
using asio::ip::tcp;
using CastBonjourDiscoveryParser::ResolvedEndpoint;

namespace {

// Connects to the advertised address and reports the address and port the socket reached; a failed
// connect becomes discoveryFailed, and cancellation is rethrown as cancellation.
asio::awaitable<ResolvedEndpoint> resolveEndpointByConnecting(tcp::endpoint endpoint) {
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code error;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, error));
  if (isCancellation(error)) throwCancelled();
  if (error) throw CastError::discoveryFailed(error.message());
  auto remote = socket.remote_endpoint(error);
  if (error) throw CastError::discoveryFailed("Cast service did not resolve to host/port endpoint");
  // Only the address was wanted: nothing is exchanged.
  socket.close(error);
  co_return ResolvedEndpoint{remote.address().to_string(), remote.port()};
}

asio::awaitable<ResolvedEndpoint> resolveTimeout(std::chrono::nanoseconds timeout) {
  // A negative timeout is clamped to zero.
  co_await sleepNanoseconds(static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0)));
  throw CastError::timeout("resolve cast bonjour service");
}

}  // namespace

NWDNSSDDiscoveryBrowser::NWDNSSDDiscoveryBrowser(asio::any_io_executor executor,
                                                 std::chrono::nanoseconds resolveTimeout)
    : strand_(asio::make_strand(executor)), resolveTimeout_(resolveTimeout), eventContinuations_(strand_) {}

NWDNSSDDiscoveryBrowser::~NWDNSSDDiscoveryBrowser() = default;

asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> NWDNSSDDiscoveryBrowser::events() {
  co_return eventContinuations_.subscribe();
}

asio::awaitable<ResolvedEndpoint> NWDNSSDDiscoveryBrowser::resolveEndpoint(tcp::endpoint endpoint,
                                                                           std::chrono::nanoseconds timeout) {
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto connecting = resolveEndpointByConnecting(endpoint);
  auto sleeping = resolveTimeout(timeout);
  // raceFirst runs the connect against the sleep, so the result is the endpoint, the connect's
  // error, or the timeout error.
  auto racing = raceFirst(std::move(connecting), std::move(sleeping));
  co_return co_await std::move(racing);
}

asio::awaitable<void> NWDNSSDDiscoveryBrowser::start(CastDiscoveryConfiguration configuration) {
  auto self = shared_from_this();  // named: g++ 12 co_await trap, see RaceFirst.hpp
  // Runs the start on the strand, with self keeping the browser alive until it finishes.
  auto starting = asio::co_spawn(strand_, startOnStrand(self, configuration), asio::use_awaitable);
  co_await std::move(starting);
}

asio::awaitable<void> NWDNSSDDiscoveryBrowser::stop() {
  auto self = shared_from_this();
  auto stopping = asio::co_spawn(strand_, stopOnStrand(self), asio::use_awaitable);
  co_await std::move(stopping);
}

asio::awaitable<void> NWDNSSDDiscoveryBrowser::startOnStrand(std::shared_ptr<NWDNSSDDiscoveryBrowser> self,
                                                             CastDiscoveryConfiguration configuration) {
  self->startBrowsing(configuration);
  co_return;
}

asio::awaitable<void> NWDNSSDDiscoveryBrowser::stopOnStrand(std::shared_ptr<NWDNSSDDiscoveryBrowser> self) {
  self->stopBrowsing();
  co_return;
}

void NWDNSSDDiscoveryBrowser::startBrowsing(CastDiscoveryConfiguration configuration) {
  // A start while a session exists does nothing, so the first start's configuration stays in
  // force.
  if (session_) return;
  // Each browse gets a new generation; notifications tagged with an older one are dropped in
  // handleNotification.
  const auto generation = ++generation_;
  std::weak_ptr<NWDNSSDDiscoveryBrowser> weak = shared_from_this();
  // The sink only posts to the strand; the weak pointer lets a destroyed browser ignore late
  // notifications instead of being kept alive by the session.
  auto sink = [weak, generation, strand = strand_](AvahiBrowseSession::Notification notification) {
    asio::post(strand, [weak, generation, notification = std::move(notification)]() mutable {
      if (auto self = weak.lock()) self->handleNotification(generation, std::move(notification));
    });
  };
  // A daemon that cannot be reached fails the browse, not the start: the owner hears it as
  // an error event, and a later start tries again.
  try {
    session_ = AvahiBrowseSession::open(serviceType, std::move(sink));
  } catch (...) {
    emit({CastDiscoveryBrowserEvent::Error{castErrorFrom(std::current_exception())}});
    return;
  }
  // Stored only once the session opened, so a failed start leaves session_ empty and the next
  // start tries again.
  configuration_ = configuration;
}

void NWDNSSDDiscoveryBrowser::stopBrowsing() {
  // Bumping the generation first makes notifications already posted to the strand stale.
  ++generation_;
  session_.reset();
  // Cancelling and clearing emits no DeviceRemoved events for devices of the ended browse.
  for (auto& [identity, resolution] : resolutionTasks_) resolution.task.cancel();
  resolutionTasks_.clear();
  instancesByService_.clear();
  discoveredDeviceIDsByService_.clear();
}

void NWDNSSDDiscoveryBrowser::handleNotification(std::uint64_t generation,
                                                 AvahiBrowseSession::Notification notification) {
  // session_ is also checked because it is empty after a failed open.
  if (generation != generation_ || !session_) return;  // from a browse that has ended
  std::visit(
      [this](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, AvahiBrowseSession::ServiceAdded>) {
          handleAdded(value.instance);
        } else if constexpr (std::is_same_v<T, AvahiBrowseSession::ServiceRemoved>) {
          handleRemoved(value.instance);
        } else if constexpr (std::is_same_v<T, AvahiBrowseSession::ServiceResolved>) {
          handleResolved(value);
        } else if constexpr (std::is_same_v<T, AvahiBrowseSession::ResolveFailed>) {
          // Avahi gave up on this instance; it is tried again when it reappears.
          session_->cancelResolve(value.instance);
        } else {
          // Any other notification carries a message and becomes an error event; the browse
          // continues.
          emit({CastDiscoveryBrowserEvent::Error{CastError::discoveryFailed(value.message)}});
        }
      },
      notification);
}

void NWDNSSDDiscoveryBrowser::handleAdded(const Instance& instance) {
  // Instances of other service types are ignored.
  if (instance.identity.type != serviceType) return;
  // One entry per instance in the set; a resolve is requested on each addition, even for a service
  // already known.
  instancesByService_[instance.identity].insert(instance);
  session_->resolve(instance);
}

void NWDNSSDDiscoveryBrowser::handleRemoved(const Instance& instance) {
  session_->cancelResolve(instance);
  auto it = instancesByService_.find(instance.identity);
  if (it == instancesByService_.end()) return;
  it->second.erase(instance);
  // The device counts as removed only when the last instance of its service goes.
  if (!it->second.empty()) return;  // still seen on another interface
  instancesByService_.erase(it);
  removeKnownDeviceIfPresent(instance.identity);
}

// Every find or re-find (changed TXT, moved address) restarts the service's resolution.
void NWDNSSDDiscoveryBrowser::handleResolved(const AvahiBrowseSession::ServiceResolved& resolved) {
  const auto& identity = resolved.instance.identity;
  // A result for a service no longer tracked is ignored.
  if (!instancesByService_.contains(identity)) return;  // removed meanwhile
  // Read now and passed into the task, so a resolution keeps the setting it started with.
  const bool includeGroups = configuration_.includeGroups;
  // Cancelling the old task before taking a new token means only the latest resolution of a
  // service can finish it; finishResolution checks the token too, in case the cancelled one
  // completes anyway.
  cancelResolution(identity);
  const auto token = ++nextResolutionToken_;
  auto task = [](std::shared_ptr<NWDNSSDDiscoveryBrowser> self, ServiceIdentity identity, std::uint64_t token,
                 tcp::endpoint endpoint, CastBonjourDiscoveryParser::TxtRecord txt,
                 bool includeGroups) -> asio::awaitable<void> {
    try {
      auto resolving = resolveEndpoint(endpoint, self->resolveTimeout_);
      auto resolvedEndpoint = co_await std::move(resolving);
      self->finishResolution(identity, token, resolvedEndpoint, txt, includeGroups);
    } catch (...) {
      if (isCancellation(std::current_exception())) co_return;
      // Dropped: no event, no retry until the service changes or reappears.
      castLogFailure("Beamwright.Discovery.DNSSD", "resolving " + identity.name + " failed", std::current_exception(),
                     CastLogLevel::debug);
      // Only an entry still holding this task's token is erased, so a failure never removes a
      // newer resolution that replaced it.
      if (auto it = self->resolutionTasks_.find(identity);
          it != self->resolutionTasks_.end() && it->second.token == token) {
        self->resolutionTasks_.erase(it);
      }
    }
  };
  resolutionTasks_[identity] =
      Resolution{TaskHandle::spawn(strand_,
                                   task(shared_from_this(), identity, token,
                                        tcp::endpoint(resolved.address, resolved.port), resolved.txt, includeGroups),
                                   "Beamwright.Discovery.Resolve"),
                 token};
}

void NWDNSSDDiscoveryBrowser::finishResolution(const ServiceIdentity& identity, std::uint64_t token,
                                               const ResolvedEndpoint& endpoint,
                                               const CastBonjourDiscoveryParser::TxtRecord& txt, bool includeGroups) {
  // A replaced resolution may complete before its cancellation reaches it.
  auto it = resolutionTasks_.find(identity);
  if (it == resolutionTasks_.end() || it->second.token != token) return;
  auto descriptor = CastBonjourDiscoveryParser::deviceDescriptor(identity.name, endpoint, txt);
  // A group while groups are excluded: an earlier announcement of this service is withdrawn, and
  // cancelResolution inside erases the running entry.
  if (!includeGroups && descriptor.capabilities.contains(CastDeviceCapability::group)) {
    removeKnownDeviceIfPresent(identity);
    return;
  }
  resolutionTasks_.erase(it);
  // Remembered so a later removal can report it; a re-resolution that yields a different ID
  // replaces the old one without a removal event for it.
  discoveredDeviceIDsByService_[identity] = descriptor.id;
  emit({CastDiscoveryBrowserEvent::DeviceUpserted{std::move(descriptor)}});
}

void NWDNSSDDiscoveryBrowser::cancelResolution(const ServiceIdentity& identity) {
  if (auto it = resolutionTasks_.find(identity); it != resolutionTasks_.end()) {
    it->second.task.cancel();
    resolutionTasks_.erase(it);
  }
}

void NWDNSSDDiscoveryBrowser::removeKnownDeviceIfPresent(const ServiceIdentity& identity) {
  cancelResolution(identity);
  // Only services that produced an upsert get a DeviceRemoved; one still resolving is just
  // cancelled.
  if (auto known = discoveredDeviceIDsByService_.find(identity); known != discoveredDeviceIDsByService_.end()) {
    auto id = known->second;
    discoveredDeviceIDsByService_.erase(known);
    emit({CastDiscoveryBrowserEvent::DeviceRemoved{std::move(id)}});
  }
}

}  // namespace beamwright
