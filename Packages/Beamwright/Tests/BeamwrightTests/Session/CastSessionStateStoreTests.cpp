/*
 * Tests the session state store, where each setter records its value in the snapshot and queues
 * one event for every current subscriber, even when the value has not changed. A subscriber gets
 * only events set after it subscribed, so a late reader uses snapshot() for the current value.
 * Events reach the collectors through the io_context, so io.poll() must run before their items are
 * checked. The second test follows eventSubscriberCount as subscriptions are cancelled or stopped.
 */
#include "Beamwright/Internal/Session/CastSessionStateStore.hpp"

#include "Support/StreamCollector.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace asio = boost::asio;
using testing::StreamCollector;
using StateEvent = CastSessionStateEvent;

// Builds a receiver status that differs only by volume level (unmuted, other fields empty), so two
// calls with the same level compare equal.
CastReceiverStatus receiverAt(double level) { return CastReceiverStatus{CastVolumeStatus{level, false}, {}, {}, {}}; }

TEST(CastSessionStateStore, everySetStoresAndEmitsAlsoWhenNothingChanged) {
  asio::io_context io;
  CastSessionStateStore store(io.get_executor());
  store.setReceiverStatus(receiverAt(0.1));  // no subscriber yet: only stored
  StreamCollector<StateEvent> first(io, store.events());
  StreamCollector<StateEvent> second(io, store.events());
  EXPECT_EQ(store.snapshot().receiverStatus, receiverAt(0.1)) << "a late subscriber reads the value, not an event";

  store.setReceiverStatus(receiverAt(0.4));
  // The same value set twice yields two events: the store does not drop repeats.
  store.setReceiverStatus(receiverAt(0.4));
  store.setMediaStatus(std::nullopt);
  store.setMultizoneStatus(CastMultizoneStatus{});
  // Delivery runs on the executor; without this poll both collectors would still be empty.
  io.poll();
  const std::vector<StateEvent> expected = {
      StateEvent::receiverStatusUpdated(receiverAt(0.4)), StateEvent::receiverStatusUpdated(receiverAt(0.4)),
      StateEvent::mediaStatusUpdated(std::nullopt), StateEvent::multizoneStatusUpdated(CastMultizoneStatus{})};
  EXPECT_EQ(first.items(), expected);
  EXPECT_EQ(second.items(), expected);
  EXPECT_EQ(store.snapshot(), (CastSessionStateSnapshot{receiverAt(0.4), std::nullopt, CastMultizoneStatus{}}));
  // Stopping both collectors and polling again lets their pending handlers finish while io and
  // store are still alive.
  first.stop();
  second.stop();
  io.poll();
}

TEST(CastSessionStateStore, stoppedSubscriberIsForgottenWhileOthersKeepReceiving) {
  asio::io_context io;
  CastSessionStateStore store(io.get_executor());
  StreamCollector<StateEvent> kept(io, store.events());
  auto dropped = store.events();
  EXPECT_EQ(store.eventSubscriberCount(), 2U);
  // Cancelling the raw stream drops its subscription at once, so the count falls with no poll in
  // between.
  dropped.cancel();
  EXPECT_EQ(store.eventSubscriberCount(), 1U);
  store.setMediaStatus(std::nullopt);
  io.poll();
  EXPECT_EQ(kept.size(), 1U);
  // A stopped collector is removed only after the following poll, which is why the zero count is
  // checked after it.
  kept.stop();
  io.poll();
  EXPECT_EQ(store.eventSubscriberCount(), 0U);
}

}  // namespace
}  // namespace beamwright
