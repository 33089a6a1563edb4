/*
 * Tests CastDiscovery, which keeps a table of Cast devices fed by a discovery browser and by
 * manual adds, and publishes lifecycle and device events on a stream. A fixture builds a fake
 * browser and a discovery on one io_context, subscribes to events first, and runs each awaitable
 * call to completion. The tests cover starting and stopping (including overlapping stops and
 * browse windows), failure handling, listing order, and merging by id, host and UUID. They also
 * cover the table's size limit, removal events, manual hosts, and device waits with their timeouts
 * and name folding.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <stdexcept>

#include "Beamwright/Internal/Discovery/CastBonjourDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/CastSSDPDiscoveryParser.hpp"
#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Support/AsyncTestSupport.hpp"

namespace beamwright {
namespace {

using testing::FakeDiscoveryBrowser;
using testing::runAwaitable;
using testing::runUntil;
using Cap = CastDeviceCapability;
using DiscoveryEvent = CastDiscovery::Event;

// Builds a descriptor with only id, name, host and port set. Devices left at the default host and
// port would merge by host, so tests that hold several devices give each one its own host.
CastDeviceDescriptor device(std::string id, std::string name, std::string host = "10.0.0.9", std::int64_t port = 8009) {
  CastDeviceDescriptor d;
  d.id = CastDeviceID(std::move(id));
  d.friendlyName = std::move(name);
  d.host = std::move(host);
  d.port = port;
  return d;
}

class CastDiscoveryTest : public ::testing::Test {
 protected:
  // Sets no browse window (the second field), so no timer ends a run.
  void SetUp() override { make({true, std::nullopt, false}); }

  // Replaces the browser and discovery and subscribes to events before any test action, so every
  // event a test causes can be read in order.
  void make(CastDiscovery::Configuration configuration) {
    browser = std::make_shared<FakeDiscoveryBrowser>(io.get_executor());
    discovery = std::make_shared<CastDiscovery>(io.get_executor(), configuration, browser);
    events = runAwaitable(io, discovery->events());
  }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return runAwaitable(io, std::move(task));
  }
  void run(boost::asio::awaitable<void> task) { runAwaitable(io, std::move(task)); }

  // Dereferences without checking, so the event stream must not have ended.
  DiscoveryEvent nextEvent() { return *run(events.next()); }

  // Every event emitted so far: a marker device is upserted last and reading stops there.
  std::vector<DiscoveryEvent> drain() {
    // The marker's id and host differ from every test device, so it cannot merge into one. Reading
    // up to its upsert gives everything emitted before it. Its removal is then made and read back,
    // leaving the table and stream as before.
    auto marker = device("zz-marker", "zz-marker", "marker.invalid", 1);
    run(discovery->addKnownDevice(marker));
    std::vector<DiscoveryEvent> seen;
    for (;;) {
      auto event = nextEvent();
      if (auto* u = std::get_if<DiscoveryEvent::DeviceUpserted>(&event.value); u && u->device.id == marker.id) break;
      seen.push_back(event);
    }
    run(discovery->removeKnownDevice(marker.id));
    nextEvent();  // the marker's removal
    return seen;
  }

  CastDiscovery::State state() { return run(discovery->state()); }

  boost::asio::io_context io;
  std::shared_ptr<FakeDiscoveryBrowser> browser;
  std::shared_ptr<CastDiscovery> discovery;
  UnboundedStream<DiscoveryEvent> events;
};

TEST_F(CastDiscoveryTest, startIfNeededTwiceStartsTheBrowserOnce) {
  // The second call finds discovery running and does nothing, so the browser starts once and one
  // Started is emitted.
  run(discovery->startIfNeeded());
  run(discovery->startIfNeeded());
  EXPECT_EQ(browser->starts, 1);
  EXPECT_EQ(state(), CastDiscovery::State::running());
  EXPECT_EQ(drain(), std::vector<DiscoveryEvent>{DiscoveryEvent{DiscoveryEvent::Started{}}});
}

TEST_F(CastDiscoveryTest, stopWhenNeverStartedStillStopsTheBrowserAndReports) {
  // stop() is not skipped in the initial state: the browser still gets a stop call and Stopped is
  // emitted.
  run(discovery->stop());
  EXPECT_EQ(browser->stops, 1);
  EXPECT_EQ(state(), CastDiscovery::State::stopped());
  EXPECT_EQ(drain(), std::vector<DiscoveryEvent>{DiscoveryEvent{DiscoveryEvent::Stopped{}}});
}

TEST_F(CastDiscoveryTest, aForeignStartFailureBecomesDiscoveryFailed) {
  // A start error that is not a CastError becomes discoveryFailed carrying its what() text. It is
  // thrown to the caller, kept as the failed state, and emitted as an Error event.
  browser->startFailure = std::make_exception_ptr(std::runtime_error("no daemon"));
  try {
    run(discovery->start());
    FAIL() << "start succeeded";
  } catch (const CastError& error) {
    EXPECT_EQ(error, CastError::discoveryFailed("no daemon"));
  }
  EXPECT_EQ(state(), CastDiscovery::State::failed(CastError::discoveryFailed("no daemon")));
  EXPECT_EQ(drain(), std::vector<DiscoveryEvent>{
                         DiscoveryEvent{DiscoveryEvent::Error{CastError::discoveryFailed("no daemon")}}});

  // A failed discovery starts afresh.
  browser->startFailure = nullptr;
  // From the failed state, start calls the browser's start again and returns to running.
  run(discovery->start());
  EXPECT_EQ(browser->starts, 2);
  EXPECT_EQ(state(), CastDiscovery::State::running());
}

TEST_F(CastDiscoveryTest, aBrowserErrorFailsDiscoveryAndStopsProcessing) {
  run(discovery->start());
  ASSERT_TRUE(runUntil(io, [&] { return browser->subscribers() == 1; }));
  browser->emit({CastDiscoveryBrowserEvent::Error{CastError::discoveryFailed("browse failed")}});
  // This upsert is sent after the error. By then discovery has stopped the browser and ignores
  // further browser events, so late never enters the table.
  browser->emit({CastDiscoveryBrowserEvent::DeviceUpserted{device("late", "Late")}});
  ASSERT_TRUE(runUntil(io, [&] { return state().kind() == CastDiscovery::State::Kind::failed; }));
  EXPECT_EQ(browser->stops, 1);
  auto seen = drain();
  EXPECT_EQ(seen, (std::vector<DiscoveryEvent>{
                      DiscoveryEvent{DiscoveryEvent::Started{}},
                      DiscoveryEvent{DiscoveryEvent::Error{CastError::discoveryFailed("browse failed")}}}));
  EXPECT_FALSE(run(discovery->device(CastDeviceID("late"))));
}

// A stop that overtakes a failure transition or the browse window's own stop cancels the
// task awaiting the browser's stop; the backends must still stop, SSDP included, before
// discovery reports stopped.
TEST_F(CastDiscoveryTest, stopOverlappingAnInternalStopStillStopsEveryBackend) {
  for (const bool byBrowseWindow : {false, true}) {
    SCOPED_TRACE(byBrowseWindow ? "browse window" : "backend error");
    auto mdns = std::make_shared<FakeDiscoveryBrowser>(io.get_executor());
    auto ssdp = std::make_shared<FakeDiscoveryBrowser>(io.get_executor());
    // Both backends take 300 ms to stop, so the explicit stop below lands while the internal stop
    // is still in progress.
    mdns->stopDuration = ssdp->stopDuration = std::chrono::milliseconds(300);
    auto composite = std::make_shared<CompositeCastDiscoveryBrowser>(io.get_executor(), mdns, ssdp);
    // With byBrowseWindow, a 0.05 s window triggers the internal stop; otherwise the backend error
    // emitted below does.
    CastDiscovery::Configuration configuration{true, byBrowseWindow ? std::optional(0.05) : std::nullopt, true};
    discovery = std::make_shared<CastDiscovery>(io.get_executor(), configuration, composite);
    run(discovery->start());
    if (!byBrowseWindow) {
      ASSERT_TRUE(runUntil(io, [&] { return mdns->subscribers() == 1; }));
      mdns->emit({CastDiscoveryBrowserEvent::Error{CastError::discoveryFailed("browse failed")}});
    }
    // stops counts stops that have begun. Waiting for it rather than finishedStops puts the
    // explicit stop inside mdns's 300 ms stop.
    ASSERT_TRUE(runUntil(io, [&] { return mdns->stops == 1; }));
    run(discovery->stop());
    // finishedStops counts completed stops, so both backends, SSDP too, must have fully stopped
    // once.
    EXPECT_EQ(mdns->finishedStops, 1);
    EXPECT_EQ(ssdp->finishedStops, 1);
    EXPECT_EQ(state(), CastDiscovery::State::stopped());
  }
}

TEST_F(CastDiscoveryTest, stopDuringStartEndsStoppedNotRunning) {
  // holdStart keeps the browser's start suspended until releaseStart, so stop() runs in the middle
  // of start.
  browser->holdStart = true;
  bool startReturned = false;
  // start is spawned rather than run, because run would wait on a start that is being held.
  boost::asio::co_spawn(io, discovery->start(), [&](std::exception_ptr) { startReturned = true; });
  ASSERT_TRUE(runUntil(io, [&] { return browser->starts == 1; }));
  run(discovery->stop());
  browser->releaseStart();
  ASSERT_TRUE(runUntil(io, [&] { return startReturned; }));
  // The late-finishing start must not move the state back to running or emit Started.
  EXPECT_EQ(state(), CastDiscovery::State::stopped());
  EXPECT_EQ(drain(), std::vector<DiscoveryEvent>{DiscoveryEvent{DiscoveryEvent::Stopped{}}});
}

TEST_F(CastDiscoveryTest, browseWindowStopsOnlyItsOwnRun) {
  make({true, 0.3, false});
  run(discovery->start());
  EXPECT_EQ(nextEvent(), DiscoveryEvent{DiscoveryEvent::Started{}});
  // Stopping by hand before the 0.3 s window ends, then starting again, must not let the first
  // timer end the second run. The second window then emits its own Stopped, for two browser stops
  // in all.
  run(discovery->stop());
  run(discovery->start());  // a fresh window for the new run; the first timer is void
  EXPECT_EQ(nextEvent(), DiscoveryEvent{DiscoveryEvent::Stopped{}});
  EXPECT_EQ(nextEvent(), DiscoveryEvent{DiscoveryEvent::Started{}});
  EXPECT_EQ(nextEvent(), DiscoveryEvent{DiscoveryEvent::Stopped{}});  // the second window elapsed
  EXPECT_EQ(state(), CastDiscovery::State::stopped());
  EXPECT_EQ(browser->stops, 2);
}

TEST_F(CastDiscoveryTest, unusableBrowseWindowsNeverStop) {
  // Zero, negative and NaN windows act as no window, so the run keeps going.
  for (double window : {0.0, -1.0, std::nan("")}) {
    make({true, window, false});
    run(discovery->start());
    // A wait that times out proves time passed without a stop.
    EXPECT_THROW(run(discovery->waitForFirstDevice(0.2)), CastError);
    EXPECT_EQ(state(), CastDiscovery::State::running()) << window;
  }
}

TEST_F(CastDiscoveryTest, listingOrderIsCaseInsensitiveThenById) {
  // Sorting is by friendly name ignoring case, so attic precedes Bedroom, then by id on a tie, so
  // a9 precedes z1. Distinct hosts keep the four devices from merging.
  run(discovery->addKnownDevice(device("b", "Bedroom", "h1")));
  run(discovery->addKnownDevice(device("a", "attic", "h2")));
  run(discovery->addKnownDevice(device("z1", "TV", "h3")));
  run(discovery->addKnownDevice(device("a9", "TV", "h4")));
  std::vector<std::string> ids;
  for (auto& d : run(discovery->devices())) ids.push_back(d.id.rawValue());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "a9", "z1"}));
  // firstDevice follows the same order.
  EXPECT_EQ(run(discovery->firstDevice())->id, CastDeviceID("a"));
}

TEST_F(CastDiscoveryTest, upsertRules) {
  auto full = device("dev", "Den");
  full.uuid = parseUUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  full.modelName = "Chromecast";
  full.capabilities = {Cap::video, Cap::audio};
  run(discovery->addKnownDevice(full));
  // The first upsert of an id is new; repeating it still emits an event, marked not new.
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceUpserted{full, true}}));
  run(discovery->addKnownDevice(full));
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceUpserted{full, false}}));

  // Same id: replaced whole, nothing kept.
  auto bare = device("dev", "Den");
  run(discovery->addKnownDevice(bare));
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceUpserted{bare, false}}));
  EXPECT_EQ(run(discovery->device(CastDeviceID("dev"))), bare);
  // The replacement leaves a single entry under the id.
  EXPECT_EQ(run(discovery->devices()).size(), 1u);
}

TEST_F(CastDiscoveryTest, mergeByHostKeepsTheEntryKeyAndTakesARealName) {
  auto ssdp = device("ssdp:10.0.0.5:8009", "10.0.0.5", "10.0.0.5");
  ssdp.capabilities = {Cap::video};
  run(discovery->addKnownDevice(ssdp));
  nextEvent();
  auto mdns = device("abc", "Living Room", "10.0.0.5");
  mdns.modelName = "Chromecast";
  mdns.capabilities = {Cap::audio};
  run(discovery->addKnownDevice(mdns));
  auto merged = device("ssdp:10.0.0.5:8009", "Living Room", "10.0.0.5");
  merged.modelName = "Chromecast";
  merged.capabilities = {Cap::video, Cap::audio};
  // This device has the same host and port under another id, so it merges into the existing entry.
  // That entry keeps its key, takes the incoming real name and model in place of a name that was
  // only the host address, and unions the capabilities. The event is not new.
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceUpserted{merged, false}}));
  EXPECT_EQ(run(discovery->devices()), std::vector<CastDeviceDescriptor>{merged});

  // A real name is kept; host match ignores case but needs the same port.
  run(discovery->addKnownDevice(device("k", "Kitchen", "LivingRoom.local")));
  nextEvent();
  // The host differs only in letter case, so this merges into k and keeps the real name Kitchen.
  run(discovery->addKnownDevice(device("k2", "Other", "livingroom.local")));
  EXPECT_EQ(std::get<DiscoveryEvent::DeviceUpserted>(nextEvent().value).device.friendlyName, "Kitchen");
  // The same host on port 8010 is another device, so the upsert is new.
  run(discovery->addKnownDevice(device("k3", "Other", "livingroom.local", 8010)));
  EXPECT_TRUE(std::get<DiscoveryEvent::DeviceUpserted>(nextEvent().value).isNew);
}

// The two backends write IPv6 hosts alike, so their reports of one device merge by host.
TEST_F(CastDiscoveryTest, ssdpAndDnsSdReportsOfOneIPv6HostMerge) {
  // Each pair is the host DNS-SD resolves and the SSDP location URL for one device; the second
  // pair differs in letter case and a zone suffix. The two reports must merge into one entry that
  // keeps the SSDP id and takes the DNS-SD name.
  for (const auto& [resolvedHost, location] :
       {std::pair{"::1", "http://[::1]:8009/dd.xml"}, std::pair{"fe80::1%lo", "http://[FE80::1]:8009/dd.xml"}}) {
    SCOPED_TRACE(location);
    // Clears the table so each pair starts from empty.
    run(discovery->clearDevices());
    namespace ssdp = CastSSDPDiscoveryParser;
    auto fromSsdp = ssdp::makeDescriptor({*ssdp::LocationURL::parse(location), {}, {}, {}}, {}, true);
    ASSERT_TRUE(fromSsdp);
    auto fromDnsSd = CastBonjourDiscoveryParser::deviceDescriptor("Chromecast-Den", {resolvedHost, 8009},
                                                                  {{"id", "den-id"}, {"fn", "Den"}, {"ca", "4"}});
    run(discovery->addKnownDevice(*fromSsdp));
    run(discovery->addKnownDevice(fromDnsSd));
    auto devices = run(discovery->devices());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().id, fromSsdp->id);
    EXPECT_EQ(devices.front().friendlyName, "Den");
  }
}

TEST_F(CastDiscoveryTest, mergeByUuidMovesHostButKeepsOwnUuid) {
  auto uuid = parseUUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  auto first = device("one", "TV", "10.0.0.1");
  first.uuid = uuid;
  run(discovery->addKnownDevice(first));
  nextEvent();
  auto moved = device("two", "TV", "10.0.0.2", 9000);
  moved.uuid = uuid;
  // The same UUID at a new host and port merges into the existing entry, which keeps its id and
  // UUID and takes the new address.
  run(discovery->addKnownDevice(moved));
  auto event = std::get<DiscoveryEvent::DeviceUpserted>(nextEvent().value);
  EXPECT_FALSE(event.isNew);
  EXPECT_EQ(event.device.id, CastDeviceID("one"));
  EXPECT_EQ(event.device.host, "10.0.0.2");
  EXPECT_EQ(event.device.port, 9000);
  EXPECT_EQ(event.device.uuid, uuid);
}

// A peer announcing devices without end must not grow the table without end: the device
// upserted least recently goes, with a removal event.
TEST_F(CastDiscoveryTest, tableDropsTheLeastRecentlyUpsertedDeviceBeyondItsLimit) {
  // Each numbered device gets its own host so none of them merge.
  auto numbered = [](std::size_t i) { return device("d" + std::to_string(i), "D", "10.1.0." + std::to_string(i)); };
  for (std::size_t i = 0; i < CastDiscovery::maxDevices; ++i) run(discovery->addKnownDevice(numbered(i)));
  run(discovery->addKnownDevice(numbered(0)));  // refreshed: d1 is now the oldest
  auto fresh = device("fresh", "Fresh", "10.2.0.1");
  // This upsert puts the table one past maxDevices, which evicts d1, the least recently upserted
  // device.
  run(discovery->addKnownDevice(fresh));

  EXPECT_EQ(run(discovery->devices()).size(), CastDiscovery::maxDevices);
  EXPECT_FALSE(run(discovery->device(CastDeviceID("d1"))));
  EXPECT_TRUE(run(discovery->device(CastDeviceID("d0"))));
  EXPECT_TRUE(run(discovery->device(fresh.id)));
  std::optional<DiscoveryEvent> removal;
  // The upsert events come first on the stream, so the loop skips them until the removal appears.
  while (!removal) {
    auto event = nextEvent();
    if (std::holds_alternative<DiscoveryEvent::DeviceRemoved>(event.value)) removal = event;
  }
  EXPECT_EQ(*removal, (DiscoveryEvent{DiscoveryEvent::DeviceRemoved{CastDeviceID("d1")}}));
}

TEST_F(CastDiscoveryTest, removalReportsOnlyRealRemovals) {
  run(discovery->addKnownDevice(device("a", "A", "h1")));
  nextEvent();
  run(discovery->addKnownDevice(device("merged-away", "B", "h1")));  // merges into "a"
  nextEvent();
  // merged-away has no entry of its own, so removing it emits nothing, and the next event is a's
  // removal.
  run(discovery->removeKnownDevice(CastDeviceID("merged-away")));
  run(discovery->removeKnownDevice(CastDeviceID("a")));
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceRemoved{CastDeviceID("a")}}));
  // Clearing an already empty table emits nothing, as the empty drain shows.
  run(discovery->clearDevices());
  EXPECT_EQ(drain(), std::vector<DiscoveryEvent>{});
}

TEST_F(CastDiscoveryTest, addKnownHostBuildsAManualEntry) {
  // A manual host gets the id manual:<host>:<port>, uses the host text as its friendly name, and
  // is reported as new.
  auto built = run(discovery->addKnownHost({"10.0.0.7", 8009, {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(built, device("manual:10.0.0.7:8009", "10.0.0.7", "10.0.0.7"));
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceUpserted{built, true}}));
}

TEST_F(CastDiscoveryTest, waitsReturnKnownDevicesAtOnceEvenWhileStopped) {
  run(discovery->addKnownDevice(device("x", "Den")));
  // A device already in the table is returned at once even while discovery is stopped;
  // std::nullopt sets no time limit.
  EXPECT_EQ(run(discovery->waitForDevice(CastDeviceID("x"), std::nullopt)).id, CastDeviceID("x"));
  EXPECT_EQ(run(discovery->waitForFirstDevice(std::nullopt)).id, CastDeviceID("x"));
}

TEST_F(CastDiscoveryTest, waitsTimeOutWithTheirOperationText) {
  struct Case {
    std::function<boost::asio::awaitable<CastDeviceDescriptor>()> wait;
    std::string operation;
  };
  const Case cases[] = {
      {[&] { return discovery->waitForDevice(CastDeviceID("x"), 0.2); }, "discover device x"},
      {[&] { return discovery->waitForDevice("Den", false, 0.2); }, "discover device named Den"},
      {[&] { return discovery->waitForFirstDevice(0.2); }, "discover first device"},
  };
  // Each 0.2 s wait with nothing matching must throw timeout, with operation text that names what
  // was awaited.
  for (const auto& c : cases) {
    try {
      run(c.wait());
      ADD_FAILURE() << c.operation << " returned";
    } catch (const CastError& error) {
      EXPECT_EQ(error, CastError::timeout(c.operation));
    }
  }
}

TEST_F(CastDiscoveryTest, namedWaitFoldsCaseAndDiacriticsOnlyWhenAsked) {
  std::optional<CastDeviceDescriptor> found;
  boost::asio::co_spawn(io, discovery->waitForDevice("den", true, std::nullopt),
                        [&](std::exception_ptr, CastDeviceDescriptor d) { found = d; });
  // poll lets the wait begin before the device exists, so it completes through the later upsert.
  io.poll();
  run(discovery->addKnownDevice(device("d", "Dén")));
  ASSERT_TRUE(runUntil(io, [&] { return found.has_value(); }));
  EXPECT_EQ(found->id, CastDeviceID("d"));

  // With folding off, den does not match Dén, so the wait times out; folded maps KÖK and Kok to
  // one key.
  EXPECT_THROW(run(discovery->waitForDevice("den", false, 0.2)), CastError);
  EXPECT_EQ(discovery_names::folded("KÖK"), discovery_names::folded("Kok"));
}

TEST_F(CastDiscoveryTest, browserEventsReachTheTableWhileRunning) {
  run(discovery->start());
  nextEvent();
  ASSERT_TRUE(runUntil(io, [&] { return browser->subscribers() == 1; }));
  browser->emit({CastDiscoveryBrowserEvent::DeviceUpserted{device("a", "A")}});
  EXPECT_TRUE(std::get<DiscoveryEvent::DeviceUpserted>(nextEvent().value).isNew);
  // Removing an unknown id emits nothing, so the next event is a's removal.
  browser->emit({CastDiscoveryBrowserEvent::DeviceRemoved{CastDeviceID("nope")}});
  browser->emit({CastDiscoveryBrowserEvent::DeviceRemoved{CastDeviceID("a")}});
  EXPECT_EQ(nextEvent(), (DiscoveryEvent{DiscoveryEvent::DeviceRemoved{CastDeviceID("a")}}));
}

}  // namespace
}  // namespace beamwright
