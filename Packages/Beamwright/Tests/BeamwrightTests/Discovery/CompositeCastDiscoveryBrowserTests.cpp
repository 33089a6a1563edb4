/*
 * Checks how the composite browser drives a DNS-SD backend and an SSDP backend. Two fakes count
 * starts, stops and finished stops, and can fail a start, hold it or slow a stop. The fixture
 * subscribes to the composite's events before any start, and every test runs on one io_context
 * through runAwaitable and runUntil.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <stdexcept>

#include "Beamwright/Internal/Discovery/CompositeCastDiscoveryBrowser.hpp"
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Support/AsyncTestSupport.hpp"

namespace beamwright {
namespace {

using testing::FakeDiscoveryBrowser;
using testing::runAwaitable;
using testing::runUntil;
using BrowserEvent = CastDiscoveryBrowserEvent;

class CompositeBrowserTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so io exists before the fakes take its executor, and
  // events is subscribed before any start can emit.
  CompositeBrowserTest()
      : mdns(std::make_shared<FakeDiscoveryBrowser>(io.get_executor())),
        ssdp(std::make_shared<FakeDiscoveryBrowser>(io.get_executor())),
        composite(std::make_shared<CompositeCastDiscoveryBrowser>(io.get_executor(), mdns, ssdp)),
        events(runAwaitable(io, composite->events())) {}

  // The third configuration field turns the SSDP fallback on.
  void start(bool ssdpFallback) { runAwaitable(io, composite->start({true, std::nullopt, ssdpFallback})); }
  BrowserEvent next() { return *runAwaitable(io, events.next()); }

  boost::asio::io_context io;
  std::shared_ptr<FakeDiscoveryBrowser> mdns;
  std::shared_ptr<FakeDiscoveryBrowser> ssdp;
  std::shared_ptr<CompositeCastDiscoveryBrowser> composite;
  UnboundedStream<BrowserEvent> events;
};

// The counts show that the second start and second stop did nothing, and that stop reaches SSDP
// even though it never started.
TEST_F(CompositeBrowserTest, withoutFallbackSsdpNeverStartsButIsAlwaysStopped) {
  start(false);
  start(false);  // already running: nothing happens
  EXPECT_EQ(mdns->starts, 1);
  EXPECT_EQ(ssdp->starts, 0);
  runAwaitable(io, composite->stop());
  runAwaitable(io, composite->stop());  // idle: backends untouched
  EXPECT_EQ(mdns->stops, 1);
  EXPECT_EQ(ssdp->stops, 1);
}

TEST_F(CompositeBrowserTest, relaysBothBackendsUnmerged) {
  start(true);
  // Emitting before both fakes have a subscriber would lose the event.
  ASSERT_TRUE(runUntil(io, [&] { return mdns->subscribers() == 1 && ssdp->subscribers() == 1; }));
  CastDeviceDescriptor tv;
  tv.id = CastDeviceID("tv");
  mdns->emit({BrowserEvent::DeviceUpserted{tv}});
  EXPECT_EQ(next(), (BrowserEvent{BrowserEvent::DeviceUpserted{tv}}));
  ssdp->emit({BrowserEvent::DeviceUpserted{tv}});
  EXPECT_EQ(next(), (BrowserEvent{BrowserEvent::DeviceUpserted{tv}}));
}

TEST_F(CompositeBrowserTest, aFailedSsdpStartIsReportedAndDnsSdKeepsRunning) {
  // An SSDP start failure becomes a discoveryFailed error event carrying the exception's message.
  ssdp->startFailure = std::make_exception_ptr(std::runtime_error("port in use"));
  start(true);
  EXPECT_EQ(next(), (BrowserEvent{BrowserEvent::Error{CastError::discoveryFailed("port in use")}}));
  EXPECT_EQ(mdns->stops, 0);
}

TEST_F(CompositeBrowserTest, aFailedDnsSdStartStopsEverythingAndRethrows) {
  // A DNS-SD start failure stops both backends, never starts SSDP, and reaches the caller as the
  // CastError.
  mdns->startFailure = std::make_exception_ptr(CastError::connectionFailed("avahi"));
  EXPECT_THROW(start(true), CastError);
  EXPECT_EQ(mdns->stops, 1);
  EXPECT_EQ(ssdp->stops, 1);
  EXPECT_EQ(ssdp->starts, 0);
  mdns->startFailure = nullptr;
  start(false);  // idle again, so a new start runs
  EXPECT_EQ(mdns->starts, 2);
}

TEST_F(CompositeBrowserTest, aStopDuringDnsSdStartKeepsSsdpOff) {
  // holdStart keeps the DNS-SD start pending until releaseStart, so the stop lands before SSDP
  // could start.
  mdns->holdStart = true;
  bool returned = false;
  boost::asio::co_spawn(io, composite->start({true, std::nullopt, true}), [&](std::exception_ptr) { returned = true; });
  ASSERT_TRUE(runUntil(io, [&] { return mdns->starts == 1; }));
  runAwaitable(io, composite->stop());
  mdns->releaseStart();
  ASSERT_TRUE(runUntil(io, [&] { return returned; }));
  EXPECT_EQ(ssdp->starts, 0);
}

// The backends' stops run to the end even when the caller's wait is cancelled half-way,
// and a second stop returns only once they have.
TEST_F(CompositeBrowserTest, cancellingAStopHalfWayStillStopsBothBackends) {
  // Both backend stops take 150 ms, and the first caller is cancelled after the DNS-SD stop has
  // begun. The second stop then returns with one finished stop each, showing neither backend was
  // stopped twice.
  mdns->stopDuration = ssdp->stopDuration = std::chrono::milliseconds(150);
  start(true);
  boost::asio::cancellation_signal cancel;
  bool firstReturned = false;
  boost::asio::co_spawn(
      io, composite->stop(),
      boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { firstReturned = true; }));
  ASSERT_TRUE(runUntil(io, [&] { return mdns->stops == 1; }));
  cancel.emit(boost::asio::cancellation_type::terminal);
  ASSERT_TRUE(runUntil(io, [&] { return firstReturned; }));

  runAwaitable(io, composite->stop());
  EXPECT_EQ(mdns->finishedStops, 1);
  EXPECT_EQ(ssdp->finishedStops, 1);
}

}  // namespace
}  // namespace beamwright
