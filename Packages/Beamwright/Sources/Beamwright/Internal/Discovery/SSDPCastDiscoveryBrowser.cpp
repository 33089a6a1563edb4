/*
 * Runs SSDP discovery on one strand, with a registry of known description locations. startOnStrand
 * opens an unbound-port UDP socket, spawns receiveLoop and pollLoop, and sends the first search at
 * once. Each datagram goes to handleDatagram, which starts at most one fetchDescription per
 * location. A finished fetch reaches finishDescriptor, which records the location in the registry
 * and emits the upsert plus removals for evicted devices. pollLoop expires registry entries and
 * searches again each interval. stopSearching cancels all tasks, closes the socket and clears the
 * registry; fetch tokens make a fetch that outlives it discard its result.
 */
#include "Beamwright/Internal/Discovery/SSDPCastDiscoveryBrowser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/CastLog.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

namespace beamwright {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = SSDPCastDiscoveryBrowser::Clock;

namespace {

// A zero interval would turn the search loop into a busy loop.
constexpr std::chrono::nanoseconds minimumInterval = std::chrono::milliseconds(10);
// Wait after the first receive error; receiveLoop doubles it after each further consecutive error,
// capped at the search interval.
constexpr std::chrono::nanoseconds firstReceiveBackoff = std::chrono::milliseconds(50);

// Clamps negative durations to zero so the unsigned count passed to sleepNanoseconds never wraps,
// e.g. -5 ns becomes 0.
std::uint64_t count(std::chrono::nanoseconds duration) {
  return static_cast<std::uint64_t>(std::max<std::chrono::nanoseconds::rep>(duration.count(), 0));
}

}  // namespace

// MARK: - Registry

std::optional<Clock::time_point> SSDPCastDiscoveryBrowser::KnownLocationRegistry::expiryFor(
    std::optional<double> maxAge, Clock::time_point now) {
  // NaN or infinite forms ("max-age=nan", "max-age=inf") carry no usable lifetime.
  if (!maxAge || !std::isfinite(*maxAge)) return std::nullopt;
  // A finite max-age becomes a duration added to `now`; the entry counts as gone once that moment
  // has passed.
  return saturatingDeadline(now, CastTaskTiming::nanoseconds(*maxAge, 0));
}

std::vector<CastDeviceID> SSDPCastDiscoveryBrowser::KnownLocationRegistry::record(const std::string& location,
                                                                                  Entry entry) {
  // Re-recording a known location replaces its entry and gives it a fresh, larger order number, so
  // a refreshed location is the last to be evicted.
  entries_[location] = std::move(entry);
  recordOrder_[location] = ++nextRecord_;
  std::vector<CastDeviceID> dropped;
  // Evicts the smallest order number, the least recently recorded location, by a linear scan. With
  // capacity 2 and records A, B, C (orders 1, 2, 3), A is dropped. Its id is reported only if no
  // remaining location carries it.
  while (entries_.size() > capacity_) {
    auto oldest = std::min_element(recordOrder_.begin(), recordOrder_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    auto entry = entries_.find(oldest->first);
    dropped.push_back(entry->second.deviceID);
    entries_.erase(entry);
    recordOrder_.erase(oldest);
  }
  return goneAmong(std::move(dropped));
}

std::vector<CastDeviceID> SSDPCastDiscoveryBrowser::KnownLocationRegistry::expire(Clock::time_point now) {
  std::vector<CastDeviceID> expiredIDs;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Entries without expiresAt never expire; the bound is inclusive, so an entry expiring exactly
    // at `now` goes. recordOrder_ is erased in step to keep both maps on the same keys.
    if (it->second.expiresAt && *it->second.expiresAt <= now) {
      expiredIDs.push_back(it->second.deviceID);
      recordOrder_.erase(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return goneAmong(std::move(expiredIDs));
}

// Example: candidates [X, X, Y] with Y still at another location gives [X]; duplicates are skipped
// via the `removed` scan.
std::vector<CastDeviceID> SSDPCastDiscoveryBrowser::KnownLocationRegistry::goneAmong(
    std::vector<CastDeviceID> candidates) const {
  if (candidates.empty()) return {};
  // A device still answering at another location is not gone.
  std::unordered_set<CastDeviceID> stillLive;
  for (const auto& [location, entry] : entries_) stillLive.insert(entry.deviceID);
  std::vector<CastDeviceID> removed;
  for (auto& id : candidates) {
    if (stillLive.contains(id) || std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
    removed.push_back(std::move(id));
  }
  return removed;
}

// MARK: - Browser

SSDPCastDiscoveryBrowser::SSDPCastDiscoveryBrowser(asio::any_io_executor executor, Options options)
    : strand_(asio::make_strand(executor)), options_(std::move(options)), eventContinuations_(strand_) {
  // maxConcurrentFetches is raised to at least 1 so handleDatagram can ever start a fetch.
  options_.searchInterval = std::max(options_.searchInterval, minimumInterval);
  options_.maxConcurrentFetches = std::max<std::size_t>(options_.maxConcurrentFetches, 1);
  // The registry is rebuilt with the configured capacity, which itself clamps to at least 1.
  knownLocations_ = KnownLocationRegistry(options_.maxKnownLocations);
}

const std::string& SSDPCastDiscoveryBrowser::searchRequest() {
  // Built once on first call and shared by every send.
  static const std::string request =
      "M-SEARCH * HTTP/1.1\r\n"
      "HOST: 239.255.255.250:1900\r\n"
      "MAN: \"ssdp:discover\"\r\n"
      "MX: 1\r\n"
      "ST: urn:dial-multiscreen-org:service:dial:1\r\n"
      "USER-AGENT: Beamwright/1.0\r\n"
      "\r\n";
  return request;
}

asio::awaitable<UnboundedStream<CastDiscoveryBrowserEvent>> SSDPCastDiscoveryBrowser::events() {
  // Each call subscribes a separate stream on the fan-out.
  co_return eventContinuations_.subscribe();
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::start(CastDiscoveryConfiguration configuration) {
  auto self = shared_from_this();
  auto starting = asio::co_spawn(strand_, startOnStrand(configuration), asio::use_awaitable);
  co_await std::move(starting);
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::stop() {
  auto self = shared_from_this();  // named: g++ 12 co_await trap, see RaceFirst.hpp
  // The body runs on the strand through a static helper that owns the browser by parameter.
  auto stopping = asio::co_spawn(strand_, stopOnStrand(self), asio::use_awaitable);
  co_await std::move(stopping);
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::stopOnStrand(std::shared_ptr<SSDPCastDiscoveryBrowser> self) {
  self->stopSearching();
  co_return;
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::startOnStrand(CastDiscoveryConfiguration configuration) {
  auto self = shared_from_this();
  // A start while already running is a no-op; the earlier configuration stays.
  if (isRunning_) co_return;
  // Unconnected and bound to an ephemeral port: replies come by unicast from each device.
  auto socket = std::make_shared<udp::socket>(strand_);
  boost::system::error_code error;
  socket->open(options_.searchEndpoint.protocol(), error);
  if (!error) socket->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) socket->bind(udp::endpoint(options_.searchEndpoint.protocol(), 0), error);
  if (error) {
    // Reported, not thrown: the owner stops discovery on the event, and a later start tries again.
    emit({CastDiscoveryBrowserEvent::Error{CastError::discoveryFailed("SSDP failed: " + error.message())}});
    co_return;
  }

  // The first search is sent here directly, so discovery does not wait one interval; pollLoop
  // sleeps before its first search.
  isRunning_ = true;
  configuration_ = configuration;
  socket_ = socket;
  receiveTask_ = TaskHandle::spawn(strand_, receiveLoop(socket), "Beamwright.Discovery.SSDP.receive");
  pollTask_ = TaskHandle::spawn(strand_, pollLoop(), "Beamwright.Discovery.SSDP.search");
  co_await searchAndReport();
}

void SSDPCastDiscoveryBrowser::stopSearching() {
  // Clearing detailFetchTasks_ makes any fetch still finishing find no matching token and discard
  // its result. The registry is cleared without emitting removals.
  isRunning_ = false;
  pollTask_.cancel();
  pollTask_ = {};
  receiveTask_.cancel();
  receiveTask_ = {};
  for (auto& [location, fetch] : detailFetchTasks_) fetch.task.cancel();
  detailFetchTasks_.clear();
  if (socket_) {
    boost::system::error_code ignored;
    socket_->close(ignored);
    socket_.reset();
  }
  knownLocations_.clear();
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::sendSearchRequest() {
  // A local copy of the shared pointer keeps the socket alive across the await even if
  // stopSearching resets socket_.
  auto socket = socket_;
  if (!socket) throw CastError::discoveryFailed("SSDP transport not started");
  boost::system::error_code error;
  const std::string request = searchRequest();  // named: outlives the send
  co_await socket->async_send_to(asio::buffer(request), options_.searchEndpoint,
                                 asio::redirect_error(asio::use_awaitable, error));
  // Cancellation is rethrown as cancellation, not as a discovery failure, so searchAndReport lets
  // it end the task.
  if (isCancellation(error)) throwCancelled();
  if (error) throw CastError::discoveryFailed("SSDP send failed: " + error.message());
}

// Send failures become error events so pollLoop keeps searching; only cancellation escapes.
asio::awaitable<void> SSDPCastDiscoveryBrowser::searchAndReport() {
  try {
    co_await sendSearchRequest();
  } catch (...) {
    if (isCancellation(std::current_exception())) throw;
    emit({CastDiscoveryBrowserEvent::Error{castErrorFrom(std::current_exception())}});
  }
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::pollLoop() {
  auto self = shared_from_this();
  for (;;) {
    // Expiry is checked once per interval, so an entry can outlive its max-age by up to one search
    // interval.
    co_await sleepNanoseconds(count(options_.searchInterval));
    for (auto& id : knownLocations_.expire(Clock::now())) emit({CastDiscoveryBrowserEvent::DeviceRemoved{id}});
    co_await searchAndReport();
  }
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::receiveLoop(std::shared_ptr<udp::socket> socket) {
  auto self = shared_from_this();
  // Off the coroutine frame: with an 8 KiB array in it, g++ 12 warns falsely about asio's
  // frame allocator (-Wmismatched-new-delete).
  std::vector<char> buffer(8192);
  udp::endpoint sender;
  auto backoff = std::chrono::nanoseconds::zero();
  for (;;) {
    boost::system::error_code error;
    const std::size_t size = co_await socket->async_receive_from(asio::buffer(buffer), sender,
                                                                 asio::redirect_error(asio::use_awaitable, error));
    // stopSearching closes the socket; the resulting cancelled or failed receive on a closed
    // socket ends the loop quietly.
    if (isCancellation(error) || !socket->is_open()) co_return;
    if (error) {
      emit({CastDiscoveryBrowserEvent::Error{CastError::discoveryFailed("SSDP receive failed: " + error.message())}});
      // A socket that keeps failing must not spin: wait longer after each failure.
      backoff = backoff == backoff.zero() ? firstReceiveBackoff : std::min(backoff * 2, options_.searchInterval);
      co_await sleepNanoseconds(count(backoff));
      continue;
    }
    backoff = backoff.zero();
    // Empty datagrams are ignored.
    if (size > 0) handleDatagram(std::string_view(buffer.data(), size));
  }
}

void SSDPCastDiscoveryBrowser::handleDatagram(std::string_view bytes) {
  auto response = CastSSDPDiscoveryParser::parseSearchResponse(bytes);

  // A reply is dropped, not queued, if it does not parse as DIAL, its location already has a
  // fetch, the location is not fetchable, or the fetch limit is reached.
  if (!response || !CastSSDPDiscoveryParser::isDialResponse(*response)) return;
  const std::string location = response->locationURL.text;
  if (detailFetchTasks_.contains(location)) return;  // that location's fetch is under way
  if (!isFetchableDescriptionLocation(location)) return;
  if (detailFetchTasks_.size() >= options_.maxConcurrentFetches) return;
  // The token tells this fetch apart from a later fetch of the same location started after a stop
  // and restart.
  const auto token = ++nextFetchToken_;
  auto task =
      TaskHandle::spawn(strand_, fetchDescription(std::move(*response), token), "Beamwright.Discovery.SSDP.fetch");
  detailFetchTasks_[location] = Fetch{std::move(task), token};
}

asio::awaitable<void> SSDPCastDiscoveryBrowser::fetchDescription(CastSSDPDiscoveryParser::Response response,
                                                                 std::uint64_t token) {
  auto self = shared_from_this();
  // Captured before the await so the result is judged by the configuration in force when the fetch
  // began.
  const bool includeGroups = configuration_.includeGroups;
  const std::string location = response.locationURL.text;
  std::optional<std::string> body;
  try {
    auto fetching = fetchDeviceDescription(location, options_.fetchLimits);
    body = co_await std::move(fetching);
  } catch (...) {
    if (isCancellation(std::current_exception())) co_return;
    // Dropped; the device's next reply tries again.
    castLogFailure("Beamwright.Discovery.SSDP", "fetching " + location + " failed", std::current_exception(),
                   CastLogLevel::debug);
  }
  // A failed fetch still reaches this point, so its slot is freed for the next reply. Only the
  // fetch whose token matches erases the entry.
  auto it = detailFetchTasks_.find(location);
  if (it == detailFetchTasks_.end() || it->second.token != token) co_return;  // stopped meanwhile
  detailFetchTasks_.erase(it);
  if (!body) co_return;
  auto description = CastSSDPDiscoveryParser::parseDIALDeviceDescription(*body);
  if (!description) co_return;
  auto descriptor = CastSSDPDiscoveryParser::makeDescriptor(response, *description, includeGroups);
  if (!descriptor) co_return;
  finishDescriptor(std::move(*descriptor), location, response.cacheMaxAge);
}

void SSDPCastDiscoveryBrowser::finishDescriptor(CastDeviceDescriptor descriptor, const std::string& location,
                                                std::optional<double> cacheMaxAge) {
  // The upsert is emitted before any removals caused by eviction; an evicted id is emitted only
  // when no other location still reports it.
  auto dropped =
      knownLocations_.record(location, {descriptor.id, KnownLocationRegistry::expiryFor(cacheMaxAge, Clock::now())});
  emit({CastDiscoveryBrowserEvent::DeviceUpserted{std::move(descriptor)}});
  for (auto& id : dropped) emit({CastDiscoveryBrowserEvent::DeviceRemoved{std::move(id)}});
}

}  // namespace beamwright
