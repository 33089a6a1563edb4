/*
 * Checks that record types from media, queue, status, wire and session code hash consistently with
 * their equality. One helper takes a value, an equal copy and a value that differs by a near miss.
 * The near misses are: member order in JSON objects or key-value lists, absent versus zero or
 * empty, a one-nanosecond timestamp change, or the same content under another case or kind.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaStatus.hpp"
#include "Beamwright/Public/Models/Media/CastQueueItem.hpp"
#include "Beamwright/Public/Session/CastSessionConfiguration.hpp"
#include "Beamwright/Public/Session/CastSessionNamespaceTypes.hpp"
#include "Beamwright/Public/Session/CastSessionObservability.hpp"
#include "Beamwright/Public/Session/CastSessionStateTypes.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace beamwright {
namespace {

// Equal values must hash equally, and the values must work as set members; two values that
// differ in one field land as two members.
template <typename T>
void expectHashesWithEquality(const T& value, const T& equalCopy, const T& different) {
  // ASSERT aborts the helper if the fixture itself is wrong. The three-element set must fold
  // equalCopy into value and keep different apart, leaving 2 members.
  ASSERT_EQ(value, equalCopy);
  ASSERT_NE(value, different);
  EXPECT_EQ(std::hash<T>{}(value), std::hash<T>{}(equalCopy));
  const std::unordered_set<T> set{value, equalCopy, different};
  EXPECT_EQ(set.size(), 2u);
}

TEST(CastValueHashing, valueRecordsHashConsistentlyWithEquality) {
  const auto media = CastMediaItem::audio(boost::urls::url("https://x.test/a.mp3"), "audio/mpeg", "T", {}, {}, {}, {},
                                          JSONValue(JSONValue::Object{{"a", 1}, {"b", 2}}));
  CastMediaItem reordered = media;
  // The same members in another order still equal media, because objects compare without regard to
  // member order.
  reordered.customData = JSONValue(JSONValue::Object{{"b", 2}, {"a", 1}});
  CastMediaItem retitled = media;
  retitled.metadata = CastPhotoMediaMetadata{"T", {}, {}};  // same title, other kind
  expectHashesWithEquality(media, reordered, retitled);

  const CastQueueItem item{{}, media, {}, {}, {}, {}, {}};
  // item's braced initialiser leaves itemID at its default, which must not equal an explicit 0.
  CastQueueItem withZeroID = item;
  withZeroID.itemID = CastQueueItemID(0);
  expectHashesWithEquality(item, CastQueueItem(item), withZeroID);

  CastMediaStatus status;
  status.lastUpdated = std::chrono::system_clock::now();
  CastMediaStatus later = status;
  // A single nanosecond must make the statuses unequal, so lastUpdated compares at full precision.
  later.lastUpdated += std::chrono::nanoseconds{1};
  expectHashesWithEquality(status, CastMediaStatus(status), later);

  CastWire::Media::Status entry;
  entry.activeTrackIds = std::vector<CastMediaTrackID>{};
  CastWire::Media::Status noTracks = entry;
  // An empty track list and no track list are different values.
  noTracks.activeTrackIds.reset();
  expectHashesWithEquality(entry, CastWire::Media::Status(entry), noTracks);
}

TEST(CastValueHashing, sessionTypesHashConsistentlyWithEquality) {
  using Types = CastSessionTypes;
  const Types::Configuration configuration;
  Types::Configuration capped = configuration;
  capped.reconnectPolicy.maxAttempts = 3;
  expectHashesWithEquality(configuration, Types::Configuration(configuration), capped);

  const auto at = std::chrono::system_clock::time_point{};
  Types::LogEvent log{Types::LogEvent::Level::info, "code", "Message", {{"a", "1"}, {"b", "2"}}, at};
  // The same pairs in another order must equal log; otherLevel changes only the level.
  Types::LogEvent sameLog{Types::LogEvent::Level::info, "code", "Message", {{"b", "2"}, {"a", "1"}}, at};
  Types::LogEvent otherLevel = log;
  otherLevel.level = Types::LogEvent::Level::debug;
  expectHashesWithEquality(log, sameLog, otherLevel);

  expectHashesWithEquality(Types::NamespaceTarget::transport(CastTransportID("t")),
                           Types::NamespaceTarget::transport(CastTransportID("t")), Types::NamespaceTarget::platform());

  const Types::NamespaceEvent text{CastNamespace("urn:x"), "r", "s", Types::NamespacePayload::utf8("ab")};
  // The same bytes sent as text and as binary must give different events.
  const Types::NamespaceEvent bytes{CastNamespace("urn:x"), "r", "s", Types::NamespacePayload::binary({'a', 'b'})};
  expectHashesWithEquality(text, Types::NamespaceEvent(text), bytes);

  // The same empty payload under two different event cases must differ.
  expectHashesWithEquality(Types::StateEvent::mediaStatusUpdated(std::nullopt),
                           Types::StateEvent::mediaStatusUpdated(std::nullopt),
                           Types::StateEvent::receiverStatusUpdated(std::nullopt));
  expectHashesWithEquality(Types::StateSnapshot{}, Types::StateSnapshot{},
                           Types::StateSnapshot{std::nullopt, std::nullopt, CastMultizoneStatus{}});
}

}  // namespace
}  // namespace beamwright
