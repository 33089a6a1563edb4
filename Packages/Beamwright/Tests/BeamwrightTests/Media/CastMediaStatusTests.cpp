/*
 * Checks CastMediaStatus: the position estimate from adjustedCurrentTime, the player-state
 * predicates, equality down to the lastUpdated stamp, exact raw values of the status enumerations,
 * and the status's own JSON encoding. The status helper builds a status at 10 s into a 12 s item
 * with a given state, rate and update time, and the tests measure against the fixed instant now.
 */
#include "Beamwright/Public/Models/Media/CastMediaStatus.hpp"

#include "../Support/JSONExpectations.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace cast_media_status_tests {

using namespace std::chrono;

const system_clock::time_point now = sys_days{2026y / December / 12} + hours{14};

CastMediaStatus status(CastPlayerState state, double rate, system_clock::time_point lastUpdated) {
  CastMediaStatus s;
  s.currentTime = 10;
  s.duration = 12;
  s.playbackRate = rate;
  s.playerState = state;
  s.lastUpdated = lastUpdated;
  return s;
}

TEST(CastMediaStatus, adjustedPositionRunsOnlyWhilePlayingAndIsUnbounded) {
  struct Row {
    const char* name;
    CastPlayerState state;
    double rate;
    system_clock::time_point lastUpdated;
    double expected;
  };
  // While playing the estimate is 10 plus rate times the seconds since lastUpdated, with no
  // clamping: 5 s at rate 2 gives 20, 15 passes the 12 s duration, a stamp 5 s ahead gives 5, and
  // rate -1 over 15 s gives -5. Every other state returns the stored 10 however old the stamp.
  const Row rows[] = {
      {"playing 5 s ago", CastPlayerState::playing, 1, now - seconds{5}, 15},
      {"playing at double rate", CastPlayerState::playing, 2, now - seconds{5}, 20},
      {"past the duration", CastPlayerState::playing, 1, now - seconds{5}, 15},
      {"stamped in the future", CastPlayerState::playing, 1, now + seconds{5}, 5},
      {"negative rate runs back below 0", CastPlayerState::playing, -1, now - seconds{15}, -5},
      {"paused", CastPlayerState::paused, 1, now - hours{1}, 10},
      {"buffering", CastPlayerState::buffering, 1, now - hours{1}, 10},
      {"idle", CastPlayerState::idle, 1, now - hours{1}, 10},
      {"unknown", CastPlayerState::unknown, 1, now - hours{1}, 10},
  };
  for (const auto& row : rows) {
    EXPECT_DOUBLE_EQ(status(row.state, row.rate, row.lastUpdated).adjustedCurrentTime(now), row.expected) << row.name;
  }
}

TEST(CastMediaStatus, adjustedPositionReadsTheSystemClock) {
  const auto s = status(CastPlayerState::playing, 1, system_clock::now() - seconds{5});
  // The no-argument form reads the system clock, so the 0.5 s tolerance allows for time passing
  // between building the status and the call.
  EXPECT_NEAR(s.adjustedCurrentTime(), 15, 0.5);
}

TEST(CastMediaStatus, stateTests) {
  struct Row {
    CastPlayerState state;
    bool playing, paused, idle;
  };
  const Row rows[] = {
      {CastPlayerState::playing, true, false, false},  {CastPlayerState::buffering, true, false, false},
      {CastPlayerState::paused, false, true, false},   {CastPlayerState::idle, false, false, true},
      {CastPlayerState::unknown, false, false, false},
  };
  for (const auto& row : rows) {
    const auto s = status(row.state, 1, now);
    EXPECT_EQ(s.isPlaying(), row.playing) << rawValue(row.state);
    EXPECT_EQ(s.isPaused(), row.paused) << rawValue(row.state);
    EXPECT_EQ(s.isIdle(), row.idle) << rawValue(row.state);
  }
}

TEST(CastMediaStatus, statusesDifferingOnlyInLastUpdatedAreUnequal) {
  // A difference of one nanosecond in lastUpdated is enough to make two statuses unequal.
  EXPECT_NE(status(CastPlayerState::playing, 1, now), status(CastPlayerState::playing, 1, now + nanoseconds{1}));
  EXPECT_EQ(status(CastPlayerState::playing, 1, now), status(CastPlayerState::playing, 1, now));
}

TEST(CastMediaStatus, enumerationRawValuesAreExactWithoutFallback) {
  EXPECT_EQ(fromRawValue<CastPlayerState>("PLAYING"), CastPlayerState::playing);
  // "UNKNOWN" is a valid player state but not an idle reason, and lowercase spellings give no
  // value rather than a fallback.
  EXPECT_EQ(fromRawValue<CastPlayerState>("UNKNOWN"), CastPlayerState::unknown);
  EXPECT_EQ(fromRawValue<CastPlayerState>("playing"), std::nullopt);
  EXPECT_EQ(fromRawValue<CastStreamType>("LIVE"), CastStreamType::live);
  EXPECT_EQ(fromRawValue<CastIdleReason>("FINISHED"), CastIdleReason::finished);
  EXPECT_EQ(fromRawValue<CastIdleReason>("UNKNOWN"), std::nullopt);
  EXPECT_EQ(fromRawValue<CastQueueRepeatMode>("REPEAT_ALL_AND_SHUFFLE"), CastQueueRepeatMode::allAndShuffle);
  EXPECT_EQ(fromRawValue<CastQueueRepeatMode>("repeat_all"), std::nullopt);
}

TEST(CastMediaStatus, ownJSONFormUsesFieldNamesAndRoundTrips) {
  CastMediaStatus s = status(CastPlayerState::buffering, 1, now + std::chrono::nanoseconds{17});
  s.duration.reset();
  s.mediaSessionID = CastMediaSessionID(5);
  s.contentURL = boost::urls::url("https://x.test/a.mp3");
  s.supportedCommands = CastMediaCommandSet(16 | (std::uint64_t{1} << 40));
  s.volume = CastVolumeStatus{0.5, false};
  const std::string text = encodeJSONText(s);
  // 1099511627792 is 2^40 + 16: the command set is written as its raw integer, keeping bits that
  // no member names.
  for (const char* key : {"\"mediaSessionID\":5", "\"contentURL\"", "\"supportedCommands\":1099511627792",
                          "\"textTracks\":[]", "\"activeTextTrackIDs\":[]"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
  }
  // The unset duration, idleReason and metadata produce no keys, and the ID and URL keys are
  // spelled mediaSessionID and contentURL.
  for (const char* key : {"duration", "idleReason", "metadata", "mediaSessionId", "contentId"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
  }
  EXPECT_TRUE(testing::roundTrips(s));

  s.metadata = CastMediaMetadata::generic("T", {}, {});
  s.textTracks = {CastTextTrack::subtitleVTT(CastMediaTrackID(1), "en", "en", boost::urls::url("en.vtt"))};
  s.queueRepeatMode = CastQueueRepeatMode::single;
  EXPECT_TRUE(testing::roundTrips(s));

  // Required keys must be there; optional ones may go.
  auto object = boost::json::parse(encodeJSONText(s)).as_object();
  // duration is optional, so removing it still decodes; currentTime is required, so removing it as
  // well makes decoding fail.
  object.erase("duration");
  EXPECT_NO_THROW(decodeJSONText<CastMediaStatus>(boost::json::serialize(object)));
  object.erase("currentTime");
  EXPECT_TRUE(testing::failsToDecode<CastMediaStatus>(boost::json::serialize(object)));
  // A negative number is rejected as a command set, while 16 decodes to the same raw bits.
  EXPECT_TRUE(testing::failsToDecode<CastMediaCommandSet>("-1"));
  EXPECT_EQ(decodeJSONText<CastMediaCommandSet>("16"), CastMediaCommandSet(16));
}

}  // namespace cast_media_status_tests
}  // namespace
}  // namespace beamwright
