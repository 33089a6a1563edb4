/*
 * Runs Cast device discovery on top of a browser, keeping all state on one strand. start, stop and
 * restart drive a stopped/starting/running/failed state machine. A start-generation counter keeps
 * stale starts from overwriting newer outcomes. While a start is in progress or a run is active, a
 * background task relays browser events into a device table, and an optional browse timeout stops
 * the run. The table merges announcements for the same device and evicts the least recently
 * upserted entries past a limit. Every change is fanned out to subscribers as an Event, and the
 * waits check the table before subscribing.
 */
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Beamwright/Internal/Discovery/CastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/DefaultDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/DiscoveryText.hpp"
#include "Beamwright/Internal/Support/CastTaskTiming.hpp"
#include "Beamwright/Internal/Support/Cancellation.hpp"
#include "Beamwright/Internal/Support/RaceFirst.hpp"
#include "Beamwright/Internal/Support/StreamFanOut.hpp"
#include "Beamwright/Internal/Support/TaskHandle.hpp"
#include "Beamwright/Internal/Support/TaskSleep.hpp"

namespace beamwright {

namespace asio = boost::asio;

// Holds the event fan-out and the two background task handles, so they live and die with the
// discovery object.
struct CastDiscovery::Background {
  explicit Background(const asio::any_io_executor& executor) : eventContinuations(executor) {}

  StreamFanOut<Event> eventContinuations;
  TaskHandle browserEventsTask;
  TaskHandle browseTimeoutTask;
};

// The strand, not the raw executor, is handed to the fan-out, so event streams deliver on the same
// strand that mutates the state.
CastDiscovery::CastDiscovery(asio::any_io_executor executor, Configuration configuration,
                             std::shared_ptr<CastDiscoveryBrowser> browser)
    : strand_(asio::make_strand(executor)),
      configuration_(std::move(configuration)),
      browser_(std::move(browser)),
      background_(std::make_unique<Background>(strand_)) {}

CastDiscovery::~CastDiscovery() = default;

// Called only from code already running on the strand.
void CastDiscovery::emit(const Event& event) { background_->eventContinuations.yield(event); }

std::shared_ptr<CastDiscovery> CastDiscovery::make(asio::any_io_executor executor, Configuration configuration) {
  auto browser = makeDefaultDiscoveryBrowser(executor);
  return std::make_shared<CastDiscovery>(std::move(executor), std::move(configuration), std::move(browser));
}

// Not a coroutine itself, so co_spawn keeps the callable alive in its own frame: g++ 12 co_await trap, see
// RaceFirst.hpp.
template <typename F>
auto CastDiscovery::onStrand(F f) -> asio::awaitable<decltype(f())> {
  using Result = decltype(f());
  // The lambda captures self, which keeps the discovery object alive until f has run on the
  // strand.
  auto self = shared_from_this();
  if constexpr (std::is_void_v<Result>) {
    return asio::co_spawn(
        strand_,
        [self, f]() -> asio::awaitable<void> {
          f();
          co_return;
        },
        asio::use_awaitable);
  } else {
    return asio::co_spawn(
        strand_, [self, f]() -> asio::awaitable<Result> { co_return f(); }, asio::use_awaitable);
  }
}

// MARK: - State machine

asio::awaitable<CastDiscovery::State> CastDiscovery::state() {
  // The state is read on the strand, never directly from the caller's thread.
  return onStrand([this] { return stateValue_; });
}

asio::awaitable<UnboundedStream<CastDiscovery::Event>> CastDiscovery::events() {
  co_return background_->eventContinuations.subscribe();
}

// The coroutine body of startOnStrand runs inside co_spawn on the strand.
asio::awaitable<void> CastDiscovery::start() { return asio::co_spawn(strand_, startOnStrand(), asio::use_awaitable); }

// Same as start, since startOnStrand already returns at once when starting or running.
asio::awaitable<void> CastDiscovery::startIfNeeded() { return start(); }

asio::awaitable<void> CastDiscovery::startOnStrand() {
  auto self = shared_from_this();
  // A second start during a start or a run returns immediately without waiting for the first to
  // finish.
  if (stateValue_.kind() == State::Kind::starting || stateValue_.kind() == State::Kind::running) co_return;
  stateValue_ = State::starting();
  // The generation identifies this start; stop and transitionToFailed also increment it, which
  // marks this start as overtaken.
  const auto generation = ++startGeneration_;
  // The relay starts before the browser does, so events raised while the browser is starting still
  // reach the table.
  startBrowserEventTaskIfNeeded();

  std::exception_ptr failure;
  try {
    // Named: g++ 12 co_await trap, see RaceFirst.hpp.
    auto starting = browser_->start(configuration_);
    co_await std::move(starting);
  } catch (...) {
    failure = std::current_exception();
  }
  // A stop, a failure or another start may have run while the browser was starting; the
  // outcome then belongs to them, not to this call.
  const bool overtaken = generation != startGeneration_ || stateValue_.kind() != State::Kind::starting;
  if (!failure) {
    // A failure that overtook this start was reported as state and event; the start
    // itself succeeded.
    if (overtaken) co_return;
    stateValue_ = State::running();
    emit({Event::Started{}});
    // Each successful start gets a fresh run ID, which the browse-timeout task checks before
    // stopping anything.
    const auto runID = ++nextRunID_;
    activeBrowseRunID_ = runID;
    scheduleBrowseTimeoutIfNeeded(runID);
    co_return;
  }
  CastError error = castErrorFrom(failure);
  if (!overtaken) {
    // Cancels the relay task that this start spawned earlier.
    endBrowseRun();
    stateValue_ = State::failed(error);
    emit({Event::Error{error}});
  }
  // The error is thrown to the caller even when overtaken, although the state and events are then
  // left to whoever overtook this start.
  throw error;
}

asio::awaitable<void> CastDiscovery::stop() { return asio::co_spawn(strand_, stopOnStrand(), asio::use_awaitable); }

asio::awaitable<void> CastDiscovery::stopOnStrand() {
  auto self = shared_from_this();
  // The increment comes before the suspension, so a start still waiting on the browser sees itself
  // overtaken and does not set running.
  ++startGeneration_;
  co_await browser_->stop();
  endBrowseRun();
  stateValue_ = State::stopped();
  emit({Event::Stopped{}});
}

asio::awaitable<void> CastDiscovery::restart() {
  // Two separate trips to the strand; another call can run between the stop and the start.
  co_await stop();
  co_await start();
}

// Invoked from the relay task when the browser reports an error.
asio::awaitable<void> CastDiscovery::transitionToFailed(CastError error) {
  ++startGeneration_;
  co_await browser_->stop();
  endBrowseRun();
  stateValue_ = State::failed(error);
  emit({Event::Error{std::move(error)}});
}

// Cancels the event relay and the browse window; the run they served is over.
void CastDiscovery::endBrowseRun() {
  background_->browserEventsTask.cancel();
  // The handle is reset as well as cancelled, so startBrowserEventTaskIfNeeded sees it empty and
  // spawns a fresh relay next time.
  background_->browserEventsTask = {};
  background_->browseTimeoutTask.cancel();
  background_->browseTimeoutTask = {};
  activeBrowseRunID_.reset();
}

void CastDiscovery::startBrowserEventTaskIfNeeded() {
  // An existing relay is kept, so events are never relayed twice.
  if (background_->browserEventsTask) return;
  auto task = [](std::shared_ptr<CastDiscovery> self) -> asio::awaitable<void> {
    auto stream = co_await self->browser_->events();
    // The loop ends when the browser's stream ends or the task is cancelled.
    while (auto event = co_await stream.next()) {
      if (auto* upserted = std::get_if<CastDiscoveryBrowserEvent::DeviceUpserted>(&event->value)) {
        self->upsertDiscoveredDevice(upserted->device);
      } else if (auto* removed = std::get_if<CastDiscoveryBrowserEvent::DeviceRemoved>(&event->value)) {
        self->removeDiscoveredDevice(removed->id);
      } else if (auto* failed = std::get_if<CastDiscoveryBrowserEvent::Error>(&event->value)) {
        auto failing = self->transitionToFailed(failed->error);
        co_await std::move(failing);
        co_return;  // nothing more is processed until the next start
      }
    }
  };
  // Runs on the strand, so the table updates do not race with the public calls.
  background_->browserEventsTask = TaskHandle::spawn(strand_, task(shared_from_this()), "Beamwright.Discovery.events");
}

void CastDiscovery::scheduleBrowseTimeoutIfNeeded(std::uint64_t runID) {
  // Any window left over from an earlier run is cancelled first.
  background_->browseTimeoutTask.cancel();
  background_->browseTimeoutTask = {};
  const auto timeout = configuration_.browseTimeout;
  if (!timeout || !(*timeout > 0)) return;  // absent, 0, negative or NaN: browse until stopped
  auto task = [](std::shared_ptr<CastDiscovery> self, double seconds, std::uint64_t runID) -> asio::awaitable<void> {
    co_await sleepNanoseconds(CastTaskTiming::nanoseconds(seconds, 0));
    co_await self->handleBrowseTimeout(runID);
  };
  background_->browseTimeoutTask =
      TaskHandle::spawn(strand_, task(shared_from_this(), *timeout, runID), "Beamwright.Discovery.browseWindow");
}

asio::awaitable<void> CastDiscovery::handleBrowseTimeout(std::uint64_t runID) {
  // The run ID check makes a stale timer harmless: start (run 1), stop, start (run 2), and a timer
  // for run 1 finds 1 != 2 and does nothing.
  if (activeBrowseRunID_ == runID && stateValue_.kind() == State::Kind::running) co_await stopOnStrand();
}

// MARK: - Device table

namespace {

bool listedBefore(const CastDeviceDescriptor& a, const CastDeviceDescriptor& b) {
  // Case-insensitive name order; names that fold alike fall back to the exact text and then
  // the id, so the order is total and every listing is the same.
  if (a.friendlyName != b.friendlyName) {
    auto foldedA = discovery_names::folded(a.friendlyName);
    auto foldedB = discovery_names::folded(b.friendlyName);
    if (foldedA != foldedB) return foldedA < foldedB;
    return a.friendlyName < b.friendlyName;
  }
  // The names are identical, so the id decides the order.
  return a.id.rawValue() < b.id.rawValue();
}

// Hosts compare without case and without an IPv6 zone: DNS-SD reports a link-local
// address with its interface ("fe80::1%eth0"), an SSDP LOCATION without it.
std::string hostKey(std::string_view host) {
  // Only hosts containing ':' (IPv6) lose the zone: "fe80::1%eth0" becomes "fe80::1". Without a
  // '%', find gives npos and substr keeps the whole host.
  if (host.find(':') != std::string_view::npos) host = host.substr(0, host.find('%'));
  return discovery_text::lowercased(host);
}

bool nameMatches(const std::string& candidate, const std::string& name, bool caseInsensitive) {
  // Case-sensitive means an exact byte comparison.
  if (!caseInsensitive) return candidate == name;
  return discovery_names::folded(candidate) == discovery_names::folded(name);
}

}  // namespace

std::vector<CastDeviceDescriptor> CastDiscovery::listing() const {
  std::vector<CastDeviceDescriptor> devices;
  devices.reserve(devicesByID_.size());
  // The map is iterated only to copy; the sort that follows sets the final order.
  for (const auto& [id, device] : devicesByID_) devices.push_back(device);
  std::stable_sort(devices.begin(), devices.end(), listedBefore);
  return devices;
}

std::optional<CastDeviceDescriptor> CastDiscovery::deviceNamed(const std::string& name, bool caseInsensitive) const {
  // Searches in listing order, so when several names fold alike, the first one listed wins.
  for (auto& device : listing()) {
    if (nameMatches(device.friendlyName, name, caseInsensitive)) return device;
  }
  return std::nullopt;
}

asio::awaitable<std::vector<CastDeviceDescriptor>> CastDiscovery::devices() {
  return onStrand([this] { return listing(); });
}

asio::awaitable<std::optional<CastDeviceDescriptor>> CastDiscovery::device(CastDeviceID id) {
  return onStrand([this, id] {
    auto it = devicesByID_.find(id);
    return it == devicesByID_.end() ? std::nullopt : std::optional(it->second);
  });
}

asio::awaitable<std::optional<CastDeviceDescriptor>> CastDiscovery::device(std::string named, bool caseInsensitive) {
  return onStrand([this, named, caseInsensitive] { return deviceNamed(named, caseInsensitive); });
}

asio::awaitable<std::optional<CastDeviceDescriptor>> CastDiscovery::firstDevice() {
  return onStrand([this] {
    auto all = listing();
    return all.empty() ? std::nullopt : std::optional(all.front());
  });
}

// Matches in order of precedence: the same id, then an equal UUID, then the same port with a
// matching host key.
std::optional<CastDeviceID> CastDiscovery::existingDeviceID(const CastDeviceDescriptor& device) const {
  if (devicesByID_.contains(device.id)) return device.id;
  if (device.uuid) {
    for (const auto& [id, entry] : devicesByID_) {
      if (entry.uuid == device.uuid) return id;
    }
  }
  const auto host = hostKey(device.host);
  for (const auto& [id, entry] : devicesByID_) {
    if (entry.port == device.port && hostKey(entry.host) == host) return id;
  }
  return std::nullopt;
}

void CastDiscovery::upsertDiscoveredDevice(CastDeviceDescriptor device) {
  if (auto it = devicesByID_.find(device.id); it != devicesByID_.end()) {
    it->second = device;  // same id: replaced whole, nothing merged
    upsertOrder_[device.id] = ++nextUpsert_;
    // false marks an update rather than a new device.
    emit({Event::DeviceUpserted{std::move(device), false}});
    return;
  }
  // A different id for a known device merges into the existing entry under its old id; the new id
  // is not stored.
  if (auto key = existingDeviceID(device)) {
    const CastDeviceDescriptor& entry = devicesByID_.at(*key);
    CastDeviceDescriptor merged;
    merged.id = *key;
    // A name that only repeats the host gives way to a real one.
    merged.friendlyName = entry.friendlyName == entry.host && device.friendlyName != device.host ? device.friendlyName
                                                                                                 : entry.friendlyName;
    // Address, model and manufacturer take the newest value when it is present, the UUID keeps the
    // first one known, and capabilities are unioned.
    merged.host = device.host;
    merged.port = device.port;
    merged.modelName = device.modelName ? device.modelName : entry.modelName;
    merged.manufacturer = device.manufacturer ? device.manufacturer : entry.manufacturer;
    merged.uuid = entry.uuid ? entry.uuid : device.uuid;
    merged.capabilities = entry.capabilities;
    merged.capabilities.insert(device.capabilities.begin(), device.capabilities.end());
    devicesByID_[*key] = merged;
    upsertOrder_[*key] = ++nextUpsert_;
    emit({Event::DeviceUpserted{std::move(merged), false}});
    return;
  }
  devicesByID_.emplace(device.id, device);
  upsertOrder_[device.id] = ++nextUpsert_;
  emit({Event::DeviceUpserted{device, true}});
  // Only a new insertion grows the table, so only this path trims it.
  dropLeastRecentDevicesBeyondLimit();
}

// Any peer on the network can announce devices without end; past the limit the device
// upserted least recently goes, reported like any other removal.
void CastDiscovery::dropLeastRecentDevicesBeyondLimit() {
  // Each pass removes the entry with the smallest upsert counter: with counters 3, 5 and 9, the
  // device at 3 goes first.
  while (devicesByID_.size() > maxDevices) {
    auto oldest = std::min_element(upsertOrder_.begin(), upsertOrder_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    // The id is copied before removeDiscoveredDevice erases the entry that oldest points to.
    removeDiscoveredDevice(CastDeviceID(oldest->first));
  }
}

void CastDiscovery::removeDiscoveredDevice(const CastDeviceID& id) {
  // The order entry is erased even when the id is not in the table.
  upsertOrder_.erase(id);
  // A removal event goes out only when a device was actually present.
  if (devicesByID_.erase(id) > 0) emit({Event::DeviceRemoved{id}});
}

asio::awaitable<void> CastDiscovery::clearDevices() {
  return onStrand([this] {
    // Clearing emits no DeviceRemoved events.
    devicesByID_.clear();
    upsertOrder_.clear();
  });
}

asio::awaitable<void> CastDiscovery::addKnownDevice(CastDeviceDescriptor device) {
  return onStrand([this, device] { upsertDiscoveredDevice(device); });
}

asio::awaitable<CastDeviceDescriptor> CastDiscovery::addKnownHost(KnownHost known) {
  return onStrand([this, known] {
    CastDeviceDescriptor device;
    // Without an id, host h with port 8009 becomes "manual:h:8009".
    device.id = known.id.value_or(CastDeviceID("manual:" + known.host + ":" + std::to_string(known.port)));
    // A name that defaults to the host counts as a placeholder, and a later merge replaces it with
    // a real name.
    device.friendlyName = known.friendlyName.value_or(known.host);
    device.host = known.host;
    device.port = known.port;
    device.modelName = known.modelName;
    device.manufacturer = known.manufacturer;
    device.uuid = known.uuid;
    device.capabilities = known.capabilities;
    upsertDiscoveredDevice(device);
    // Returns the descriptor built here, which may differ from the merged entry stored under an
    // existing id.
    return device;
  });
}

asio::awaitable<void> CastDiscovery::removeKnownDevice(CastDeviceID id) {
  return onStrand([this, id] { removeDiscoveredDevice(id); });
}

// MARK: - Waits

asio::awaitable<CastDeviceDescriptor> CastDiscovery::waitForDevice(CastDeviceID id, std::optional<double> timeout) {
  auto self = shared_from_this();
  auto operation = "discover device " + id.rawValue();
  Matcher matcher = [id](const CastDeviceDescriptor& d) { return d.id == id; };
  return asio::co_spawn(
      strand_,
      [self, id, matcher, timeout, operation]() -> asio::awaitable<CastDeviceDescriptor> {
        // The look-up and the subscription in waitForDeviceFromEvents both happen in this strand
        // coroutine, before its first suspension.
        auto it = self->devicesByID_.find(id);
        auto current = it == self->devicesByID_.end() ? std::nullopt : std::optional(it->second);
        auto waiting = self->waitForDeviceFromEvents(matcher, timeout, operation, current);
        co_return co_await std::move(waiting);
      },
      asio::use_awaitable);
}

asio::awaitable<CastDeviceDescriptor> CastDiscovery::waitForDevice(std::string named, bool caseInsensitive,
                                                                   std::optional<double> timeout) {
  auto self = shared_from_this();
  Matcher matcher = [named, caseInsensitive](const CastDeviceDescriptor& d) {
    return nameMatches(d.friendlyName, named, caseInsensitive);
  };
  return asio::co_spawn(
      strand_,
      [self, named, caseInsensitive, matcher, timeout]() -> asio::awaitable<CastDeviceDescriptor> {
        // The name look-up follows listing order, the same as deviceNamed.
        auto waiting = self->waitForDeviceFromEvents(matcher, timeout, "discover device named " + named,
                                                     self->deviceNamed(named, caseInsensitive));
        co_return co_await std::move(waiting);
      },
      asio::use_awaitable);
}

asio::awaitable<CastDeviceDescriptor> CastDiscovery::waitForFirstDevice(std::optional<double> timeout) {
  auto self = shared_from_this();
  return asio::co_spawn(
      strand_,
      [self, timeout]() -> asio::awaitable<CastDeviceDescriptor> {
        auto all = self->listing();
        auto current = all.empty() ? std::nullopt : std::optional(all.front());
        // This matcher accepts the first device upserted.
        auto waiting = self->waitForDeviceFromEvents([](const CastDeviceDescriptor&) { return true; }, timeout,
                                                     "discover first device", current);
        co_return co_await std::move(waiting);
      },
      asio::use_awaitable);
}

// Runs on the strand. The look-up (by the caller) and the subscription happen without a
// suspension between them, so a device upserted after the look-up is always seen.
asio::awaitable<CastDeviceDescriptor> CastDiscovery::waitForDeviceFromEvents(
    Matcher matcher, std::optional<double> timeout, std::string operation,
    std::optional<CastDeviceDescriptor> current) {
  // A device already present is returned without subscribing.
  if (current) co_return *current;
  // The stream is shared into the watcher coroutine, so it lives as long as the watch does.
  auto stream = std::make_shared<UnboundedStream<Event>>(background_->eventContinuations.subscribe());
  auto watcher = [](std::shared_ptr<UnboundedStream<Event>> stream,
                    Matcher matcher) -> asio::awaitable<CastDeviceDescriptor> {
    while (auto event = co_await stream->next()) {
      if (auto* upserted = std::get_if<Event::DeviceUpserted>(&event->value); upserted && matcher(upserted->device)) {
        co_return upserted->device;
      }
    }
    // The event stream ended without a matching upsert.
    throw CastError::disconnected();
  };
  // Named: g++ 12 co_await trap, see RaceFirst.hpp.
  auto watching = watcher(std::move(stream), std::move(matcher));
  // An absent, zero, negative or NaN timeout waits with no limit.
  if (!timeout || !(*timeout > 0)) co_return co_await std::move(watching);
  auto sleeper = [](double seconds, std::string operation) -> asio::awaitable<CastDeviceDescriptor> {
    co_await sleepNanoseconds(CastTaskTiming::nanoseconds(seconds, 0));
    throw CastError::timeout(std::move(operation));
  };
  auto sleeping = sleeper(*timeout, std::move(operation));
  // raceFirst decides between the watcher's device and the sleeper's timeout error.
  auto race = raceFirst(std::move(watching), std::move(sleeping));
  co_return co_await std::move(race);
}

}  // namespace beamwright
