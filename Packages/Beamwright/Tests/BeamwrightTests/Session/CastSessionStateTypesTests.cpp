/*
 * Checks that state snapshots and events compare by value, down to the media lastUpdated time.
 * Events of different kinds are never equal, even with the same empty payload. kind() names the
 * case, and only the accessor for that case returns a non-null pointer.
 */
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

using Snapshot = CastSessionTypes::StateSnapshot;
using StateEvent = CastSessionTypes::StateEvent;

// A playing media status whose only varying field is lastUpdated, so any inequality between two
// results comes from the timestamp.
CastMediaStatus mediaAt(std::chrono::system_clock::time_point when) {
  CastMediaStatus status;
  status.playerState = CastPlayerState::playing;
  status.lastUpdated = when;
  return status;
}

TEST(CastSessionStateTypes, snapshotsAndEventsCompareByContent) {
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(Snapshot{}, Snapshot{});
  // A one-second gap in lastUpdated is enough to make two snapshots unequal.
  EXPECT_NE((Snapshot{{}, mediaAt(now), {}}), (Snapshot{{}, mediaAt(now + std::chrono::seconds{1}), {}}));

  EXPECT_NE(StateEvent::mediaStatusUpdated(std::nullopt), StateEvent::receiverStatusUpdated(std::nullopt));
  EXPECT_EQ(StateEvent::mediaStatusUpdated(std::nullopt), StateEvent::mediaStatusUpdated(std::nullopt));
  EXPECT_NE(StateEvent::mediaStatusUpdated(mediaAt(now)), StateEvent::mediaStatusUpdated(std::nullopt));

  const auto event = StateEvent::multizoneStatusUpdated(CastMultizoneStatus{{}, {}, now});
  EXPECT_EQ(event.kind(), StateEvent::Case::multizoneStatusUpdated);
  ASSERT_NE(event.multizoneStatus(), nullptr);
  EXPECT_EQ(event.multizoneStatus()->lastUpdated, now);
  EXPECT_EQ(event.mediaStatus(), nullptr);
  // An empty payload also gives nullptr, so a null accessor does not show the event's kind; kind()
  // does.
  EXPECT_EQ(StateEvent::mediaStatusUpdated(std::nullopt).mediaStatus(), nullptr);
}

}  // namespace
}  // namespace beamwright
