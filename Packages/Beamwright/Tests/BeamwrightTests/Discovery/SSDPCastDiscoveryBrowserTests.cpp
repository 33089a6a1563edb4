/*
 * Exercises the SSDP Cast discovery browser end to end against a loopback SSDP responder and
 * description HTTP server, and tests its known-location registry directly. The fixture drives
 * every awaitable of the browser on the test's own io_context through runAwaitable and runUntil,
 * while both peers answer on their own threads. A test typically serves descriptions, sets the
 * datagrams the responder replies with, builds a browser, subscribes to its events, starts it,
 * then reads events until the wanted upserts or removals arrive, and stops it. The registry tests
 * call expiryFor, record and expire with explicit times, with no network or clock waits.
 */
#include "Beamwright/Internal/Discovery/SSDPCastDiscoveryBrowser.hpp"

#include "Discovery/Support/LoopbackDiscoveryPeers.hpp"
#include "Support/AsyncTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace beamwright {
namespace {

namespace ssdp_cast_discovery_browser_tests {

using namespace std::chrono_literals;
using testing::DescriptionServer;
using testing::SsdpResponder;
using BrowserEvent = CastDiscoveryBrowserEvent;
using Registry = SSDPCastDiscoveryBrowser::KnownLocationRegistry;

constexpr const char* livingRoomUDN = "uuid:3E3C5D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
constexpr const char* livingRoomID = "3e3c5d4a-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr const char* kitchenUDN = "uuid:11111111-2222-3333-4444-555555555555";
constexpr const char* kitchenID = "11111111-2222-3333-4444-555555555555";

class SSDPCastDiscoveryBrowserTest : public ::testing::Test {
 protected:
  // The one-hour default leaves only the search that start sends during a test, so replies arrive
  // once unless a test passes a short interval; fetchTimeout bounds each description fetch.
  std::shared_ptr<SSDPCastDiscoveryBrowser> makeBrowser(std::chrono::nanoseconds interval = 1h,
                                                        std::chrono::nanoseconds fetchTimeout = 2s) {
    SSDPCastDiscoveryBrowserOptions options;
    options.searchEndpoint = responder.endpoint();
    options.searchInterval = interval;
    options.fetchLimits.timeout = fetchTimeout;
    return std::make_shared<SSDPCastDiscoveryBrowser>(io.get_executor(), options);
  }

  // Every test subscribes before calling start, so the stream sees the events of the very first
  // search.
  UnboundedStream<BrowserEvent> subscribe(SSDPCastDiscoveryBrowser& browser) {
    return testing::runAwaitable(io, browser.events());
  }

  BrowserEvent next(UnboundedStream<BrowserEvent>& stream) {
    // Waits at most five seconds for the next event; an ended stream, seen as an empty optional,
    // becomes an exception so the test fails instead of reading a missing value.
    auto event = testing::runAwaitable(io, stream.next(), 5s);
    if (!event) {
      throw std::runtime_error("event stream ended");
    }
    return *event;
  }

  // Collects events until `count` upserts of `id` have arrived.
  std::vector<BrowserEvent> eventsUntilUpserts(UnboundedStream<BrowserEvent>& stream, const std::string& id,
                                               int count) {
    std::vector<BrowserEvent> seen;
    int upserts = 0;
    // Only upserts of `id` count toward `count`; every other event, upserts of other devices,
    // removals and errors included, is still kept in the result for the caller to inspect.
    while (upserts < count) {
      seen.push_back(next(stream));
      auto* upserted = std::get_if<BrowserEvent::DeviceUpserted>(&seen.back().value);
      if (upserted && upserted->device.id.rawValue() == id) {
        ++upserts;
      }
    }
    return seen;
  }

  void start(SSDPCastDiscoveryBrowser& browser, bool includeGroups = true) {
    CastDiscoveryConfiguration configuration;
    configuration.includeGroups = includeGroups;
    testing::runAwaitable(io, browser.start(configuration));
  }

  void stop(SSDPCastDiscoveryBrowser& browser) { testing::runAwaitable(io, browser.stop()); }

  boost::asio::io_context io;
  SsdpResponder responder;
  DescriptionServer server;
};

// With the one-hour interval no cycle can fire during the test, so the second search can only come
// from start after stop.
TEST_F(SSDPCastDiscoveryBrowserTest, searchDatagramIsExactlyTheDialMSearchAndStopThenStartSearchesAgainAtOnce) {
  auto browser = makeBrowser();
  auto stream = subscribe(*browser);
  start(*browser);
  ASSERT_TRUE(testing::runUntil(io, [&] { return responder.searches().size() == 1; }));
  // The datagram is compared byte for byte, including header order and the final empty line.
  EXPECT_EQ(responder.searches().front(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
            "ST: urn:dial-multiscreen-org:service:dial:1\r\nUSER-AGENT: Beamwright/1.0\r\n\r\n");

  stop(*browser);
  start(*browser);
  ASSERT_TRUE(testing::runUntil(io, [&] { return responder.searches().size() == 2; }));
  stop(*browser);
}

TEST_F(SSDPCastDiscoveryBrowserTest, describedDeviceIsUpsertedFromReplyAndDescription) {
  server.serve("/dd.xml", testing::httpResponse(
                              200, testing::deviceDescription("Living Room", "Chromecast Audio", livingRoomUDN)));
  responder.setReplies({testing::dialReply(server.url("/dd.xml"), "max-age=1800")});
  auto browser = makeBrowser();
  auto stream = subscribe(*browser);
  start(*browser);

  auto event = next(stream);
  auto* upserted = std::get_if<BrowserEvent::DeviceUpserted>(&event.value);
  ASSERT_NE(upserted, nullptr);
  const auto& device = upserted->device;
  // The device ID is the UDN from the description without its "uuid:" prefix and lowercased.
  EXPECT_EQ(device.id.rawValue(), livingRoomID);
  EXPECT_EQ(device.friendlyName, "Living Room");
  EXPECT_EQ(device.host, "127.0.0.1");
  EXPECT_EQ(std::to_string(device.port), server.url("").substr(server.url("").rfind(':') + 1));
  EXPECT_EQ(device.modelName, "Chromecast Audio");
  EXPECT_EQ(device.capabilities, (std::set{CastDeviceCapability::video, CastDeviceCapability::audio}));
  stop(*browser);
}

// Every unusable location or description publishes nothing while a good device beside it
// keeps being found; a few search cycles give each bad fetch time to finish.
TEST_F(SSDPCastDiscoveryBrowserTest, unusableDescriptionsPublishNothing) {
  // `good` is a complete HTTP response, while `bad` is only a description body that each case
  // wraps in its own response.
  const std::string good = testing::httpResponse(200, testing::deviceDescription("Kitchen", "Chromecast", kitchenUDN));
  const std::string bad = testing::deviceDescription("Bad", "Chromecast", livingRoomUDN);
  struct Case {
    const char* name;
    std::optional<std::string> response;  // absent: the server never answers
    std::string location;                 // empty: the server's /bad.xml
  };
  // Each case breaks one step: the status code, the XML, the body size (padded by 70 * 1024
  // spaces), the server never answering, or a location that is not an absolute http URL.
  const std::vector<Case> cases{
      {"not found", testing::httpResponse(404, bad), ""},
      {"server error", testing::httpResponse(500, bad), ""},
      {"malformed XML", testing::httpResponse(200, "<root><device><UDN>" + std::string(livingRoomUDN) + "</device>"),
       ""},
      {"oversized body", testing::httpResponse(200, bad + std::string(70 * 1024, ' ')), ""},
      {"no answer within the time-out", std::nullopt, ""},
      {"not http", testing::httpResponse(200, bad), "ftp://127.0.0.1/bad.xml"},
      {"relative location", testing::httpResponse(200, bad), "/bad.xml"},
  };
  server.serve("/good.xml", good);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Reassigning /bad.xml replaces the previous case's response on the same server.
    server.serve("/bad.xml", testCase.response);
    const auto badLocation = testCase.location.empty() ? server.url("/bad.xml") : testCase.location;
    responder.setReplies(
        {testing::dialReply(badLocation, "max-age=1800"), testing::dialReply(server.url("/good.xml"), "max-age=1800")});
    // The 100 ms fetch time-out is shorter than the 150 ms search interval, so the unanswered
    // fetch gives up within a cycle; waiting for four kitchen upserts spans several cycles.
    auto browser = makeBrowser(150ms, 100ms);
    auto stream = subscribe(*browser);
    start(*browser);
    // Every event before the fourth kitchen upsert must itself be a kitchen upsert: any upsert of
    // the bad device, any removal or any error fails the case.
    for (const auto& event : eventsUntilUpserts(stream, kitchenID, 4)) {
      auto* upserted = std::get_if<BrowserEvent::DeviceUpserted>(&event.value);
      ASSERT_NE(upserted, nullptr);
      EXPECT_EQ(upserted->device.id.rawValue(), kitchenID);
    }
    stop(*browser);
  }
  // Guards against the loop passing without the good location ever being fetched.
  EXPECT_EQ(server.requestCount("/good.xml") > 0, true);
}

// The device answers one search and then only when the test lets it: a device answering every
// search may be upserted again before a slow cycle expires its first reply.
TEST_F(SSDPCastDiscoveryBrowserTest, zeroMaxAgeExpiresAtTheNextCycleAndTheDeviceReturnsOnItsNextReply) {
  server.serve("/dd.xml", testing::httpResponse(200, testing::deviceDescription("Kitchen", "Chromecast", kitchenUDN)));
  const auto reply = testing::dialReply(server.url("/dd.xml"), "max-age=0");
  responder.setReplies({reply}, 1);
  auto browser = makeBrowser(100ms);
  auto stream = subscribe(*browser);
  start(*browser);

  ASSERT_TRUE(std::holds_alternative<BrowserEvent::DeviceUpserted>(next(stream).value));
  // The next cycle, 100 ms later, expires the max-age=0 entry, and with no reply refreshing it the
  // kitchen device is removed.
  auto removal = next(stream);
  auto* removed = std::get_if<BrowserEvent::DeviceRemoved>(&removal.value);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->id.rawValue(), kitchenID);
  // Without a count the responder answers every later search again, so the next cycle brings the
  // device back.
  responder.setReplies({reply});
  ASSERT_TRUE(std::holds_alternative<BrowserEvent::DeviceUpserted>(next(stream).value));
  stop(*browser);
}

// One device answering at two locations stays while either location lives; max-age forms
// that carry no finite lifetime never expire. The short-lived location answers only once the
// lasting one is recorded: before that the browser cannot know they are one device, and the
// first expiry rightly removes it.
TEST_F(SSDPCastDiscoveryBrowserTest, deviceIsNotRemovedWhileAnotherLocationStillReportsIt) {
  const auto description = testing::httpResponse(200, testing::deviceDescription("Kitchen", "Chromecast", kitchenUDN));
  server.serve("/a.xml", description);
  server.serve("/b.xml", description);
  server.serve("/c.xml", testing::httpResponse(200, testing::deviceDescription("Hall", "Chromecast", livingRoomUDN)));
  // Kitchen answers at /b.xml with max-age=nan and Hall at /c.xml with max-age=inf; neither
  // lifetime is finite, so neither entry ever expires.
  std::vector<std::string> replies{
      testing::dialReply(server.url("/b.xml"), "max-age=nan"),
      testing::dialReply(server.url("/c.xml"), "max-age=inf"),
  };
  responder.setReplies(replies);
  auto browser = makeBrowser(100ms);
  auto stream = subscribe(*browser);
  start(*browser);
  auto seen = eventsUntilUpserts(stream, kitchenID, 1);
  // /a.xml, answering with max-age=0, joins only after the kitchen device is recorded from /b.xml.
  replies.push_back(testing::dialReply(server.url("/a.xml"), "max-age=0"));
  responder.setReplies(replies);
  // Eight more kitchen upserts span cycles in which /a.xml expires each time; /b.xml keeps the
  // device, so no removal or error of either device may appear.
  for (auto& event : eventsUntilUpserts(stream, kitchenID, 8)) {
    seen.push_back(std::move(event));
  }
  for (const auto& event : seen) {
    EXPECT_EQ(std::get_if<BrowserEvent::DeviceRemoved>(&event.value), nullptr);
    EXPECT_EQ(std::get_if<BrowserEvent::Error>(&event.value), nullptr);
  }
  stop(*browser);
}

// With the location table full, a new location pushes out the one recorded least recently,
// and its device, reported nowhere else, is removed.
TEST_F(SSDPCastDiscoveryBrowserTest, aFullLocationTableDropsTheOldestLocationAndItsDevice) {
  server.serve("/a.xml", testing::httpResponse(200, testing::deviceDescription("Kitchen", "Chromecast", kitchenUDN)));
  server.serve("/b.xml", testing::httpResponse(200, testing::deviceDescription("Hall", "Chromecast", livingRoomUDN)));
  // Without CACHE-CONTROL neither location expires, so only the capacity of one location can cause
  // a removal.
  responder.setReplies(
      {testing::dialReply(server.url("/a.xml"), std::nullopt), testing::dialReply(server.url("/b.xml"), std::nullopt)});
  SSDPCastDiscoveryBrowserOptions options;
  options.searchEndpoint = responder.endpoint();
  options.searchInterval = 1h;
  options.maxKnownLocations = 1;
  auto browser = std::make_shared<SSDPCastDiscoveryBrowser>(io.get_executor(), options);
  auto stream = subscribe(*browser);
  start(*browser);
  std::vector<std::string> upserted;
  std::optional<CastDeviceID> removed;
  // Reads until the first removal, collecting upserts on the way.
  while (!removed) {
    const auto event = next(stream);
    if (const auto* upsert = std::get_if<BrowserEvent::DeviceUpserted>(&event.value)) {
      upserted.push_back(upsert->device.id.rawValue());
    } else if (const auto* removal = std::get_if<BrowserEvent::DeviceRemoved>(&event.value)) {
      removed = removal->id;
    }
  }
  ASSERT_EQ(upserted.size(), 2u);
  // The two fetches may finish in either order, so the expected removal is whichever device was
  // upserted first rather than a fixed one.
  EXPECT_EQ(removed, CastDeviceID(upserted.front()));
  stop(*browser);
}

TEST_F(SSDPCastDiscoveryBrowserTest, replyForALocationWhoseFetchIsRunningIsIgnored) {
  // /slow.xml never answers, and the five-second fetch time-out keeps its first fetch running for
  // the rest of the test.
  server.serve("/slow.xml", std::nullopt);
  server.serve("/dd.xml", testing::httpResponse(200, testing::deviceDescription("Kitchen", "Chromecast", kitchenUDN)));
  const auto slow = testing::dialReply(server.url("/slow.xml"), std::nullopt);
  // Datagrams are handled in order, so the sentinel's upsert comes after both duplicates.
  responder.setReplies({slow, slow, testing::dialReply(server.url("/dd.xml"), std::nullopt)});
  auto browser = makeBrowser(1h, 5s);
  auto stream = subscribe(*browser);
  start(*browser);
  eventsUntilUpserts(stream, kitchenID, 1);
  // The server counts requests on its own thread, so the count may lag the browser's events and is
  // waited for.
  ASSERT_TRUE(testing::runUntil(io, [&] { return server.requestCount("/slow.xml") >= 1; }));
  // Exactly one request: the duplicate reply arrived while the first fetch was still running and
  // started no second fetch.
  EXPECT_EQ(server.requestCount("/slow.xml"), 1);
  stop(*browser);
}

TEST(SSDPKnownLocationRegistryTest, expiryIgnoresMaxAgesWithoutAFiniteLifetime) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(Registry::expiryFor(std::nullopt, now), std::nullopt);
  // NaN and both infinities, like an absent max-age, give no expiry.
  EXPECT_EQ(Registry::expiryFor(std::numeric_limits<double>::quiet_NaN(), now), std::nullopt);
  EXPECT_EQ(Registry::expiryFor(std::numeric_limits<double>::infinity(), now), std::nullopt);
  EXPECT_EQ(Registry::expiryFor(-std::numeric_limits<double>::infinity(), now), std::nullopt);
  // Negative and zero ages both expire at `now` itself rather than in the past.
  EXPECT_EQ(Registry::expiryFor(-5, now), now);
  EXPECT_EQ(Registry::expiryFor(0, now), now);
  // Fractional seconds are kept to the millisecond: 1.5 gives now + 1500 ms.
  EXPECT_EQ(Registry::expiryFor(1.5, now), now + std::chrono::milliseconds(1500));
  // Far beyond the clock's range: saturates instead of wrapping into the past.
  EXPECT_EQ(Registry::expiryFor(1e300, now), std::chrono::steady_clock::time_point::max());
}

TEST(SSDPKnownLocationRegistryTest, expireListsEachGoneDeviceOnce) {
  const auto now = std::chrono::steady_clock::now();
  Registry registry;
  // Device "one" has only expired locations (now and now - 1s); "two" has an expired one and a
  // lasting one; "three" lives until now + 1s.
  registry.record("http://a/", {CastDeviceID("one"), now});
  registry.record("http://b/", {CastDeviceID("one"), now - 1s});
  registry.record("http://c/", {CastDeviceID("two"), now});
  registry.record("http://d/", {CastDeviceID("two"), std::nullopt});
  registry.record("http://e/", {CastDeviceID("three"), now + 1s});
  // An expiry equal to `now` counts as expired: a, b and c all go, yet only "one" is reported,
  // once, because "two" still lives at d.
  EXPECT_EQ(registry.expire(now), std::vector<CastDeviceID>{CastDeviceID("one")});
  // The two entries left are d and e.
  EXPECT_EQ(registry.entries().size(), 2u);
  EXPECT_EQ(registry.expire(now + 1s), std::vector<CastDeviceID>{CastDeviceID("three")});
}

// Replies with ever new LOCATIONs must not grow the table without end: the location
// recorded least recently goes, and its device is gone only when no other location has it.
TEST(SSDPKnownLocationRegistryTest, recordDropsTheLeastRecentlyRecordedLocationBeyondCapacity) {
  // Capacity 2. Trace: a(one), b(two); refreshing a makes b the oldest; c(three) evicts b and
  // reports "two"; d(one) evicts a, but "one" lives on at d, so nothing is reported.
  Registry registry(2);
  EXPECT_EQ(registry.record("http://a/", {CastDeviceID("one"), std::nullopt}), std::vector<CastDeviceID>{});
  EXPECT_EQ(registry.record("http://b/", {CastDeviceID("two"), std::nullopt}), std::vector<CastDeviceID>{});
  registry.record("http://a/", {CastDeviceID("one"), std::nullopt});  // refreshed: b is now the oldest
  EXPECT_EQ(registry.record("http://c/", {CastDeviceID("three"), std::nullopt}),
            std::vector<CastDeviceID>{CastDeviceID("two")});
  // a goes next, but its device still answers at d.
  EXPECT_EQ(registry.record("http://d/", {CastDeviceID("one"), std::nullopt}), std::vector<CastDeviceID>{});
  std::vector<std::string> locations;
  for (const auto& [location, entry] : registry.entries()) locations.push_back(location);
  // The table keeps exactly the two most recently recorded locations.
  EXPECT_EQ(locations, (std::vector<std::string>{"http://c/", "http://d/"}));
}

}  // namespace ssdp_cast_discovery_browser_tests
}  // namespace
}  // namespace beamwright
