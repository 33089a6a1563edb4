// DNS-SD discovery against the sandbox's own Avahi daemon (loopback only). Outside
// scripts/test these tests skip: publishing there would reach the real network.

#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/DiscoveryText.hpp"
#include "Beamwright/Internal/Discovery/NWDNSSDDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/SSDPCastDiscoveryBrowser.hpp"
#include "Beamwright/Public/Core/UUIDText.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"

#include "Beamwright/Internal/Discovery/Testing/AvahiTestPublisher.hpp"
#include "Discovery/Support/LoopbackDiscoveryPeers.hpp"
#include "Support/AsyncTestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace beamwright {
namespace {

namespace nwdnssd_discovery_browser_tests {

using namespace std::chrono_literals;
using testing::AvahiTestPublisher;
using testing::LoopbackTcpListener;
using BrowserEvent = CastDiscoveryBrowserEvent;

// Counts this process's threads whose /proc comm name equals name. Linux keeps at most 15
// characters there, so a longer name would never match.
int threadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    count += line == name ? 1 : 0;
  }
  return count;
}

// Tests run in parallel against one daemon: each one publishes under its own names and ids
// and looks only at events about them.
class NWDNSSDDiscoveryBrowserTest : public ::testing::Test {
 protected:
  // Fresh random ids for each test keep parallel tests on the shared daemon apart.
  void SetUp() override {
    if (!testing::insideTestSandbox()) {
      GTEST_SKIP() << "needs the loopback-only Avahi of scripts/test";
    }
    deviceID = uuidString(boost::uuids::random_generator()());
    sentinelID = uuidString(boost::uuids::random_generator()());
  }

  // Appends the first 8 characters of deviceID, so Den with an id starting 1a2b3c4d becomes
  // Den-1a2b3c4d.
  std::string serviceName(const std::string& base) const { return base + "-" + deviceID.substr(0, 8); }

  testing::TxtEntries castTxt(const std::string& friendlyName, const std::string& model = "Chromecast") const {
    // The TXT entries carry this test's id, the given name and model, and a fixed ca value.
    return {{"id", deviceID}, {"fn", friendlyName}, {"md", model}, {"ca", "5"}};
  }

  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::steady_clock::duration deadline = 10s) {
    return testing::runAwaitable(io, std::move(task), deadline);
  }
  void run(boost::asio::awaitable<void> task) { testing::runAwaitable(io, std::move(task)); }

  // SSDP writes the same id in lower case.
  bool isOurs(const CastDeviceID& id) const {
    // Both sides are lowercased, so a match holds whatever case either report uses.
    const auto raw = discovery_text::lowercased(id.rawValue());
    return raw == discovery_text::lowercased(deviceID) || raw == discovery_text::lowercased(sentinelID);
  }
  // Backend and service events alike: about one of our devices, or about no device.
  template <class E>
  bool isOurs(const E& event) const {
    if (auto* upserted = std::get_if<typename E::DeviceUpserted>(&event.value)) {
      return isOurs(upserted->device.id);
    }
    if (auto* removed = std::get_if<typename E::DeviceRemoved>(&event.value)) {
      return isOurs(removed->id);
    }
    // Started, Error and other device-less events pass, so the tests still see them.
    return true;
  }

  // The next event about this test's devices (or about discovery itself).
  template <class E>
  E next(UnboundedStream<E>& stream, std::chrono::steady_clock::duration deadline = 5s) {
    for (;;) {
      // Each read gets the full deadline anew. Other tests' events are dropped and reading
      // continues.
      auto event = testing::runAwaitable(io, stream.next(), deadline);
      if (!event) {
        throw std::runtime_error("event stream ended");
      }
      if (isOurs(*event)) {
        return *event;
      }
    }
  }

  std::optional<CastDeviceDescriptor> deviceNow(CastDiscovery& discovery) {
    // Empty while the device table has no entry for this test's id.
    return run(discovery.device(CastDeviceID(deviceID)));
  }

  boost::asio::io_context io;
  std::string deviceID;
  std::string sentinelID;
};

// The whole road through the public service: publication, TXT change and withdrawal.
TEST_F(NWDNSSDDiscoveryBrowserTest, publishedServiceAppearsUpdatesAndDisappearsInTheDeviceTable) {
  LoopbackTcpListener castPort;
  AvahiTestPublisher publisher;
  // Default configuration; events are subscribed before startIfNeeded so that Started is not
  // missed.
  auto discovery = CastDiscovery::make(io.get_executor(), {});
  auto events = run(discovery->events());
  run(discovery->startIfNeeded());

  using Milliseconds = std::chrono::duration<double, std::milli>;
  // The timings are only printed, never asserted.
  const auto publishing = std::chrono::steady_clock::now();
  publisher.publish(serviceName("Chromecast-Living"), castPort.port(), castTxt("Living Room"));
  const auto established = std::chrono::steady_clock::now();
  // Polls the device table for up to 3 s.
  ASSERT_TRUE(testing::runUntil(
      io, [&] { return deviceNow(*discovery).has_value(); }, 3s))
      << "no device within 3 s of publication";
  const auto listed = std::chrono::steady_clock::now();
  std::cout << "[ figure ] DNS-SD publish call to device table: " << Milliseconds(listed - publishing).count()
            << " ms (Avahi probing until established: " << Milliseconds(established - publishing).count()
            << " ms; established to device table: " << Milliseconds(listed - established).count() << " ms)"
            << std::endl;

  auto device = *deviceNow(*discovery);
  EXPECT_EQ(device.id.rawValue(), deviceID);
  EXPECT_EQ(device.friendlyName, "Living Room");
  EXPECT_EQ(device.host, "127.0.0.1");
  EXPECT_EQ(device.port, castPort.port());
  EXPECT_EQ(device.modelName, "Chromecast");
  // Through DNS-SD, model Chromecast with these TXT entries yields audio as well as video, unlike
  // the SSDP mapping of the same model.
  EXPECT_EQ(device.capabilities, (std::set{CastDeviceCapability::video, CastDeviceCapability::audio}));

  publisher.updateTxt(serviceName("Chromecast-Living"), castTxt("Kitchen"));
  ASSERT_TRUE(testing::runUntil(
      io,
      [&] {
        auto current = deviceNow(*discovery);
        return current && current->friendlyName == "Kitchen";
      },
      5s));

  publisher.withdraw(serviceName("Chromecast-Living"));
  ASSERT_TRUE(testing::runUntil(
      io, [&] { return !deviceNow(*discovery).has_value(); }, 5s));

  // Started, new device, updated device, removal: in that order.
  std::vector<CastDiscoveryEvent> seen;
  // Reads until a removal arrives; the filter in next keeps other tests' devices out of seen.
  while (seen.empty() || !std::holds_alternative<CastDiscoveryEvent::DeviceRemoved>(seen.back().value)) {
    seen.push_back(next(events));
  }
  ASSERT_TRUE(std::holds_alternative<CastDiscoveryEvent::Started>(seen.front().value));
  auto* first = std::get_if<CastDiscoveryEvent::DeviceUpserted>(&seen.at(1).value);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isNew);
  // The event just before the removal must be the Kitchen update, reported as not new.
  auto* last = std::get_if<CastDiscoveryEvent::DeviceUpserted>(&seen.at(seen.size() - 2).value);
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(last->isNew);
  EXPECT_EQ(last->device.friendlyName, "Kitchen");
  run(discovery->stop());
}

TEST_F(NWDNSSDDiscoveryBrowserTest, reportedServiceTurningIntoAGroupIsRemovedWhenGroupsAreExcluded) {
  LoopbackTcpListener castPort;
  AvahiTestPublisher publisher;
  // The backend runs on its own with groups excluded, so any removal comes from the browser
  // itself.
  auto browser = std::make_shared<NWDNSSDDiscoveryBrowser>(io.get_executor());
  auto events = run(browser->events());
  CastDiscoveryConfiguration configuration;
  configuration.includeGroups = false;
  run(browser->start(configuration));

  publisher.publish(serviceName("Speaker"), castPort.port(), castTxt("Speaker"));
  ASSERT_TRUE(std::holds_alternative<BrowserEvent::DeviceUpserted>(next(events).value));
  // Only the model changes, to a group, and the browser must report a removal of the id it already
  // upserted.
  publisher.updateTxt(serviceName("Speaker"), castTxt("Speaker", "Google Cast Group"));
  auto removal = next(events);
  auto* removed = std::get_if<BrowserEvent::DeviceRemoved>(&removal.value);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->id.rawValue(), deviceID);
  run(browser->stop());
}

// A service whose port refuses the connection is dropped without an event; its next change
// resolves it afresh.
TEST_F(NWDNSSDDiscoveryBrowserTest, unreachableServiceStaysSilentUntilItsNextChange) {
  std::uint16_t port = 0;
  {
    // The probe listener closes at the end of this scope, leaving a loopback port that refuses
    // connections.
    LoopbackTcpListener probe;
    port = probe.port();  // closed again: connecting is refused
  }
  LoopbackTcpListener sentinelPort;
  AvahiTestPublisher publisher;
  auto browser = std::make_shared<NWDNSSDDiscoveryBrowser>(io.get_executor());
  auto events = run(browser->events());
  run(browser->start({}));
  publisher.publish(serviceName("Bedroom"), port, castTxt("Before"));
  // A reachable service published after it: by its upsert the refused attempt is over.
  auto sentinelTxt = castTxt("Sentinel");
  sentinelTxt["id"] = sentinelID;
  publisher.publish(serviceName("Sentinel"), sentinelPort.port(), sentinelTxt);
  for (;;) {
    auto event = next(events);
    // Any event other than an upsert fails the assertion. Any upsert besides the sentinel's is
    // recorded as a failure, and reading continues.
    auto* upserted = std::get_if<BrowserEvent::DeviceUpserted>(&event.value);
    ASSERT_NE(upserted, nullptr);
    if (upserted->device.id.rawValue() == sentinelID) {
      break;
    }
    ADD_FAILURE() << "unreachable service reported: " << upserted->device.friendlyName;
  }

  // Listening again on the same port before the TXT change lets the fresh resolve connect.
  LoopbackTcpListener castPort(port);
  publisher.updateTxt(serviceName("Bedroom"), castTxt("After"));
  auto event = next(events);
  auto* upserted = std::get_if<BrowserEvent::DeviceUpserted>(&event.value);
  ASSERT_NE(upserted, nullptr);
  EXPECT_EQ(upserted->device.friendlyName, "After");
  run(browser->stop());
}

TEST_F(NWDNSSDDiscoveryBrowserTest, stopThenStartReportsServicesAgainWithoutRemovals) {
  LoopbackTcpListener castPort;
  AvahiTestPublisher publisher;
  // Published before the browse starts, so each start must find an already existing service.
  publisher.publish(serviceName("Den"), castPort.port(), castTxt("Den"));
  auto browser = std::make_shared<NWDNSSDDiscoveryBrowser>(io.get_executor());
  auto events = run(browser->events());
  run(browser->start({}));
  ASSERT_TRUE(std::holds_alternative<BrowserEvent::DeviceUpserted>(next(events).value));
  EXPECT_EQ(threadsNamed("Bw.NWBrowser"), 1);
  run(browser->stop());
  EXPECT_EQ(threadsNamed("Bw.NWBrowser"), 0);  // the poll thread ends with the browse
  // The second start reports the service afresh, and no removal comes in between, because the next
  // event read must be an upsert.
  run(browser->start({}));
  ASSERT_TRUE(std::holds_alternative<BrowserEvent::DeviceUpserted>(next(events).value));
  run(browser->stop());
}

// An unreachable daemon fails the browse, not the start: the backend reports an error
// event and discovery moves to failed. libdbus reads the system bus address once per
// process, so the check runs in a fresh one.
TEST_F(NWDNSSDDiscoveryBrowserTest, unreachableDaemonFailsDiscoveryWithoutThrowingFromStart) {
  // The threadsafe style re-runs the test binary for the child instead of forking the threaded
  // parent as it stands.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // setenv points D-Bus at a socket that does not exist before anything in the child connects. The
  // exit codes mean: 1 when a start throws, 2 when no discoveryFailed error event arrives, 3 when
  // the state never reaches failed, and 0 on success.
  auto startWithoutDaemon = [] {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/driftdial-test-bus", 1);
    boost::asio::io_context io;
    auto browser = std::make_shared<NWDNSSDDiscoveryBrowser>(io.get_executor());
    auto browserEvents = testing::runAwaitable(io, browser->events());
    auto discovery = CastDiscovery::make(io.get_executor(), {});
    try {
      testing::runAwaitable(io, browser->start({}));
      testing::runAwaitable(io, discovery->start());
    } catch (...) {
      std::exit(1);
    }
    auto event = testing::runAwaitable(io, browserEvents.next(), 5s);
    auto* error = event ? std::get_if<BrowserEvent::Error>(&event->value) : nullptr;
    // The first browser event must be the discoveryFailed error.
    if (!error || error->error.kind() != CastError::Kind::discoveryFailed) std::exit(2);
    // Polls the discovery state for up to 5 s until it is failed.
    const bool failed = testing::runUntil(
        io, [&] { return testing::runAwaitable(io, discovery->state()).kind() == CastDiscoveryState::Kind::failed; },
        5s);
    std::exit(failed ? 0 : 3);
  };
  EXPECT_EXIT(startWithoutDaemon(), ::testing::ExitedWithCode(0), "");
}

TEST_F(NWDNSSDDiscoveryBrowserTest, deviceSeenByDnsSdAndSsdpIsOneEntry) {
  LoopbackTcpListener castPort;
  AvahiTestPublisher publisher;
  testing::SsdpResponder responder;
  testing::DescriptionServer server;
  // The description carries the UDN uuid: plus deviceID, which the SSDP parser turns into the
  // lowercased id, so both backends name the same device.
  server.serve("/dd.xml", testing::httpResponse(
                              200, testing::deviceDescription("Living Room TV", "Chromecast", "uuid:" + deviceID)));
  responder.setReplies({testing::dialReply(server.url("/dd.xml"), "max-age=1800")});

  SSDPCastDiscoveryBrowserOptions ssdpOptions;
  // Searches are sent to the loopback responder.
  ssdpOptions.searchEndpoint = responder.endpoint();
  auto browser = std::make_shared<CompositeCastDiscoveryBrowser>(
      io.get_executor(), std::make_shared<NWDNSSDDiscoveryBrowser>(io.get_executor()),
      std::make_shared<SSDPCastDiscoveryBrowser>(io.get_executor(), ssdpOptions));
  CastDiscoveryConfiguration configuration;
  configuration.enableSSDPFallback = true;
  // CastDiscovery is built around the composite, with the SSDP fallback on.
  auto discovery = std::make_shared<CastDiscovery>(io.get_executor(), configuration, browser);
  auto events = run(discovery->events());
  run(discovery->start());
  publisher.publish(serviceName("Chromecast-TV"), castPort.port(), castTxt("Living Room TV"));

  // Both backends report it; the second report merges into the first entry.
  int upserts = 0;
  // Waits for one upsert from each backend; any error event fails the test.
  while (upserts < 2) {
    auto event = next(events);
    ASSERT_FALSE(std::holds_alternative<CastDiscoveryEvent::Error>(event.value));
    upserts += std::holds_alternative<CastDiscoveryEvent::DeviceUpserted>(event.value) ? 1 : 0;
  }
  std::vector<CastDeviceDescriptor> ours;
  for (auto& device : run(discovery->devices())) {
    if (isOurs(device.id)) {
      ours.push_back(device);
    }
  }
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours.front().friendlyName, "Living Room TV");
  EXPECT_EQ(ours.front().capabilities.count(CastDeviceCapability::audio), 1u);  // only DNS-SD knew it
  run(discovery->stop());
}

TEST(NWDNSSDDiscoveryBrowserResolveTest, resolutionAnswersTheConnectedEndpointOrFailsWithinItsLimit) {
  boost::asio::io_context io;
  using boost::asio::ip::make_address_v4;
  using boost::asio::ip::tcp;

  LoopbackTcpListener listening;
  // A listening port resolves to the literal address and the port that was connected.
  auto resolved = testing::runAwaitable(
      io, NWDNSSDDiscoveryBrowser::resolveEndpoint(tcp::endpoint(make_address_v4("127.0.0.1"), listening.port()), 3s));
  EXPECT_EQ(resolved, (CastBonjourDiscoveryParser::ResolvedEndpoint{"127.0.0.1", listening.port()}));

  std::uint16_t closedPort = 0;
  {
    LoopbackTcpListener probe;
    closedPort = probe.port();
  }
  // A refused connection must throw discoveryFailed rather than resolve.
  try {
    testing::runAwaitable(
        io, NWDNSSDDiscoveryBrowser::resolveEndpoint(tcp::endpoint(make_address_v4("127.0.0.1"), closedPort), 3s));
    ADD_FAILURE() << "a refused connection resolved";
  } catch (const CastError& error) {
    EXPECT_EQ(error.kind(), CastError::Kind::discoveryFailed);
  }

  // A listener whose queue is full drops further handshakes: the connection never
  // becomes ready, and the limit ends the attempt.
  LoopbackTcpListener full(0, 0);
  // Four connects fill the listener's queue. Waiting until at least one connects shows the
  // listener is reachable before the resolve is tried.
  const tcp::endpoint fullEndpoint(make_address_v4("127.0.0.1"), full.port());
  std::vector<std::unique_ptr<tcp::socket>> fillers;
  int connected = 0;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(std::make_unique<tcp::socket>(io));
    fillers.back()->async_connect(fullEndpoint,
                                  [&connected](boost::system::error_code error) { connected += error ? 0 : 1; });
  }
  ASSERT_TRUE(testing::runUntil(
      io, [&] { return connected >= 1; }, 2s));
  const auto started = std::chrono::steady_clock::now();
  try {
    // The 300 ms limit must end the attempt with a timeout error carrying this message, well
    // inside the 2 s checked below.
    testing::runAwaitable(io, NWDNSSDDiscoveryBrowser::resolveEndpoint(fullEndpoint, 300ms));
    ADD_FAILURE() << "a connection to a full listener resolved";
  } catch (const CastError& error) {
    EXPECT_EQ(error.kind(), CastError::Kind::timeout);
    EXPECT_EQ(error.message(), "resolve cast bonjour service");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace nwdnssd_discovery_browser_tests
}  // namespace
}  // namespace beamwright
