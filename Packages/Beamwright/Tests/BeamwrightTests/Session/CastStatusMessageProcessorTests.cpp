/*
 * Tests for the status processor, which reads an inbound Cast message through `apply` and writes
 * what it understands into the session state. `apply` returns true for a status message on its
 * matching namespace and false for any other message, and throws when a payload does not decode.
 * The fixture joins a recording transport, a dispatcher, a media controller and a state store. The
 * processor writes statuses into the store, sets the dispatcher's current application transport
 * and sets the controller's media session id. The store's events are collected on `io` and read
 * back with `drainEvents`.
 */
#include "Beamwright/Internal/Session/CastStatusMessageProcessor.hpp"
#include "Beamwright/Internal/Commanding/Testing/RecordingCastCommandTransport.hpp"

#include "Support/StreamCollector.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace asio = boost::asio;
using testing::StreamCollector;
using StateEvent = CastSessionStateEvent;
using std::chrono::seconds;
using std::chrono::system_clock;

// A fixed starting time; the clock given to the processor returns it plus one more second on each
// call, so `lastUpdated` values can be predicted exactly.
const system_clock::time_point epoch = system_clock::time_point(seconds(1'700'000'000));

class CastStatusMessageProcessorTest : public ::testing::Test {
 protected:
  // Wraps the payload as a message from `receiver-0` to `sender-0` on the given namespace.
  bool apply(const CastNamespace& channel, const std::string& payload) {
    return processor.apply(
        CastInboundMessage{{CastEndpointID("receiver-0"), CastEndpointID("sender-0"), channel}, payload});
  }

  // Polls `io` so the collector receives the store's queued events, then returns only those not
  // returned by an earlier call.
  std::vector<StateEvent> drainEvents() {
    io.poll();
    const auto& all = events.items();
    std::vector<StateEvent> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::vector<std::string> memberNames() const {
    std::vector<std::string> names;
    for (const auto& member : store->multizoneStatus()->members) names.push_back(member.name);
    return names;
  }

  // Stops the collector and polls once more so its pending work completes while the fixture's
  // objects still exist.
  void TearDown() override {
    events.stop();
    io.poll();
  }

  asio::io_context io;
  std::shared_ptr<testing::RecordingCastCommandTransport> transport =
      std::make_shared<testing::RecordingCastCommandTransport>();
  std::shared_ptr<CastCommandDispatcher> dispatcher =
      std::make_shared<CastCommandDispatcher>(io.get_executor(), transport, CastEndpointID("sender-0"), 10);
  std::shared_ptr<CastMediaController> media = std::make_shared<CastMediaController>(io.get_executor(), dispatcher);
  std::shared_ptr<CastSessionStateStore> store = std::make_shared<CastSessionStateStore>(io.get_executor());
  int ticks = 0;
  // The nth clock call returns `epoch` plus n seconds; `ticks` counts the calls so far.
  CastStatusMessageProcessor processor{store, dispatcher, media, [this] { return epoch + seconds(++ticks); }};
  StreamCollector<StateEvent> events{io, store->events()};

 private:
  std::size_t seen_ = 0;
};

// Only the first application is taken; the second one's transport is ignored. A missing
// `isStandBy` stays unset, and one event carries the stored status.
TEST_F(CastStatusMessageProcessorTest, receiverStatusTakesTheFirstApplicationAndItsTransport) {
  EXPECT_TRUE(apply(CastNamespace::receiver(), R"({"type":"RECEIVER_STATUS","requestId":3,"status":{
      "volume":{"level":0.25,"muted":true},"isActiveInput":false,
      "applications":[{"appId":"CC1AD845","displayName":"Default Media Receiver","sessionId":"s-1",
                       "transportId":"web-1","namespaces":[{"name":"urn:x-cast:com.google.cast.media"}]},
                      {"appId":"233637DE","displayName":"YouTube","transportId":"web-2"}]}})"));
  const auto& status = *store->receiverStatus();
  EXPECT_EQ(status.volume, (CastVolumeStatus{0.25, true}));
  EXPECT_EQ(status.isActiveInput, false);
  EXPECT_EQ(status.isStandBy, std::nullopt);
  ASSERT_TRUE(status.app);
  EXPECT_EQ(status.app->appID, CastAppID("CC1AD845"));
  EXPECT_EQ(status.app->sessionID, CastAppSessionID("s-1"));
  EXPECT_EQ(status.app->namespaces, std::vector<std::string>{"urn:x-cast:com.google.cast.media"});
  EXPECT_EQ(dispatcher->currentApplicationTransportID(), CastTransportID("web-1"));
  EXPECT_EQ(drainEvents(), std::vector<StateEvent>{StateEvent::receiverStatusUpdated(status)});
}

// Each case starts with a stale transport, and every case clears it. A volume with no level stores
// no receiver status at all, yet the message is still accepted and announced with the empty
// status.
TEST_F(CastStatusMessageProcessorTest, receiverStatusWithoutATransportClearsTheCurrentApplication) {
  struct Case {
    const char* status;
    bool hasStatus;
    bool hasApp;
  };
  for (const auto& c :
       {Case{R"({"volume":{"level":1},"applications":[{"appId":"A","displayName":"A"}]})", true, true},
        Case{R"({"volume":{"level":1},"applications":[]})", true, false},
        Case{R"({"volume":{"level":1}})", true, false},
        Case{R"({"volume":{"muted":true},"applications":[{"appId":"A","displayName":"A","transportId":"t"}]})", false,
             false}}) {
    SCOPED_TRACE(c.status);
    dispatcher->setCurrentApplicationTransportID(CastTransportID("web-old"));
    EXPECT_TRUE(
        apply(CastNamespace::receiver(), std::string(R"({"type":"RECEIVER_STATUS","status":)") + c.status + "}"));
    EXPECT_EQ(dispatcher->currentApplicationTransportID(), std::nullopt);
    EXPECT_EQ(store->receiverStatus().has_value(), c.hasStatus);
    EXPECT_EQ(c.hasStatus && store->receiverStatus()->app.has_value(), c.hasApp);
    const auto emitted = drainEvents();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0], StateEvent::receiverStatusUpdated(store->receiverStatus()));
  }
}

// The session id is 2^53+1, which a double cannot hold, so the exact match shows it is read as an
// integer. Missing fields take defaults: time 0, rate 1, unknown player state and stream type,
// volume level 1. Values that do not convert are dropped one by one: the content id with a space,
// the empty image URL, the text track with no content id and the bare release date. Only the first
// status entry is used.
TEST_F(CastStatusMessageProcessorTest, mediaStatusFillsDefaultsAndDropsOnlyWhatDoesNotConvert) {
  EXPECT_TRUE(apply(CastNamespace::media(), R"({"type":"MEDIA_STATUS","status":[
      {"mediaSessionId":9007199254740993,"activeTrackIds":[2],"currentItemId":4,"repeatMode":"REPEAT_ALL",
       "supportedMediaCommands":15,"volume":{"muted":true},
       "media":{"contentId":"http://example.invalid/a b","contentType":"audio/mpeg","duration":12.5,
                "metadata":{"metadataType":1,"title":"T","releaseDate":"2020-05-01",
                            "images":[{"url":"http://example.invalid/i.png","width":10},{"url":""}]},
                "tracks":[{"trackId":1,"type":"TEXT","name":"en","language":"en","trackContentId":"",
                           "trackContentType":"text/vtt"},
                          {"trackId":2,"type":"TEXT","name":"sv","language":"sv",
                           "trackContentId":"http://example.invalid/sv.vtt","trackContentType":"text/vtt"}]}},
      {"mediaSessionId":99}]})"));
  const auto& status = *store->mediaStatus();
  EXPECT_EQ(status.mediaSessionID, CastMediaSessionID(9007199254740993));
  EXPECT_EQ(media->mediaSessionID(), CastMediaSessionID(9007199254740993)) << "the first entry, exactly";
  EXPECT_EQ(status.currentTime, 0);
  EXPECT_EQ(status.playbackRate, 1);
  EXPECT_EQ(status.playerState, CastPlayerState::unknown);
  EXPECT_EQ(status.streamType, CastStreamType::unknown);
  EXPECT_EQ(status.duration, 12.5);
  EXPECT_EQ(status.contentURL, std::nullopt) << "a content id with a space is no URL";
  EXPECT_EQ(status.contentType, "audio/mpeg");
  EXPECT_EQ(status.volume, (CastVolumeStatus{1, true}));
  EXPECT_EQ(status.supportedCommands.rawValue, 15U);
  EXPECT_EQ(status.queueCurrentItemID, CastQueueItemID(4));
  EXPECT_EQ(status.queueRepeatMode, CastQueueRepeatMode::all);
  // The first clock call made by the processor gives `epoch` plus one second.
  EXPECT_EQ(status.lastUpdated, epoch + seconds(1));
  ASSERT_EQ(status.textTracks.size(), 1U);
  EXPECT_EQ(status.textTracks[0].id, CastMediaTrackID(2));
  const auto* movie = status.metadata ? status.metadata->get<CastMovieMediaMetadata>() : nullptr;
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->releaseDate, std::nullopt) << "a bare date is no internet date-time";
  ASSERT_EQ(movie->images.size(), 1U);
  EXPECT_EQ(movie->images[0].width, 10);
}

// Types 0 to 4 map to their kinds; an unknown type leaves no metadata but still fills the rest of
// the status. Entries with no `mediaSessionId` are also accepted, as the two later messages show.
TEST_F(CastStatusMessageProcessorTest, metadataTypesMapToTheirKinds) {
  const std::vector<std::pair<int, std::optional<CastMediaMetadata::Kind>>> cases = {
      {0, CastMediaMetadata::Kind::generic}, {1, CastMediaMetadata::Kind::movie},
      {2, CastMediaMetadata::Kind::tvShow},  {3, CastMediaMetadata::Kind::musicTrack},
      {4, CastMediaMetadata::Kind::photo},   {5, std::nullopt}};
  for (const auto& [type, kind] : cases) {
    SCOPED_TRACE(type);
    apply(
        CastNamespace::media(),
        R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":1,"playerState":"PLAYING","media":{"metadata":{"metadataType":)" +
            std::to_string(type) + R"(,"title":"x","track":7,"releaseDate":"2020-05-01T10:00:00Z"}}}]})");
    const auto& status = *store->mediaStatus();
    EXPECT_EQ(status.playerState, CastPlayerState::playing) << "the rest of the status is filled in";
    EXPECT_EQ(status.metadata ? std::optional(status.metadata->kind()) : std::nullopt, kind);
  }
  // The loop ended on type 5, so the stored status has no metadata.
  EXPECT_FALSE(store->mediaStatus()->metadata);
  apply(CastNamespace::media(),
        R"({"type":"MEDIA_STATUS","status":[{"media":{"metadata":{"metadataType":3,"track":7}}}]})");
  EXPECT_EQ(store->mediaStatus()->metadata->get<CastMusicTrackMetadata>()->trackNumber, 7);
  apply(
      CastNamespace::media(),
      R"({"type":"MEDIA_STATUS","status":[{"media":{"metadata":{"metadataType":1,"releaseDate":"2020-05-01T10:00:00Z"}}}]})");
  EXPECT_EQ(store->mediaStatus()->metadata->get<CastMovieMediaMetadata>()->releaseDate,
            system_clock::time_point(seconds(1588327200)));
}

// An empty status list clears the stored media status and the controller's session id, and
// announces the empty status once.
TEST_F(CastStatusMessageProcessorTest, emptyMediaStatusClearsTheMediaSession) {
  apply(CastNamespace::media(), R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":5}]})");
  ASSERT_EQ(media->mediaSessionID(), CastMediaSessionID(5));
  drainEvents();
  EXPECT_TRUE(apply(CastNamespace::media(), R"({"type":"MEDIA_STATUS","status":[]})"));
  EXPECT_EQ(store->mediaStatus(), std::nullopt);
  EXPECT_EQ(media->mediaSessionID(), std::nullopt);
  EXPECT_EQ(drainEvents(), std::vector<StateEvent>{StateEvent::mediaStatusUpdated(std::nullopt)});
}

// Each payload fails to decode (unknown player state, no status, a fractional session id, a
// receiver status with no volume, a device with no id). Each throws before anything changes:
// store, session id, transport and events stay as they were.
TEST_F(CastStatusMessageProcessorTest, statusThatDoesNotDecodeChangesNothing) {
  apply(CastNamespace::media(), R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":5}]})");
  dispatcher->setCurrentApplicationTransportID(CastTransportID("web-1"));
  const auto before = store->snapshot();
  drainEvents();
  for (const auto& [channel, payload] : std::vector<std::pair<CastNamespace, std::string>>{
           {CastNamespace::media(),
            R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":6,"playerState":"DANCING"}]})"},
           {CastNamespace::media(), R"({"type":"MEDIA_STATUS"})"},
           {CastNamespace::media(), R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":1.5}]})"},
           {CastNamespace::receiver(), R"({"type":"RECEIVER_STATUS","status":{}})"},
           {CastNamespace::multizone(), R"({"type":"MULTIZONE_STATUS","status":{"devices":[{"name":"x"}]}})"}}) {
    SCOPED_TRACE(payload);
    EXPECT_THROW(apply(channel, payload), JSONDecodingError);
  }
  EXPECT_EQ(store->snapshot(), before);
  EXPECT_EQ(media->mediaSessionID(), CastMediaSessionID(5));
  EXPECT_EQ(dispatcher->currentApplicationTransportID(), CastTransportID("web-1"));
  EXPECT_TRUE(drainEvents().empty());
}

// A status type counts only on its own namespace; on any other namespace, or for a type that is
// not a status, `apply` returns false and stores nothing.
TEST_F(CastStatusMessageProcessorTest, otherMessagesAreNotStatusAndChangeNothing) {
  for (const auto& [channel, payload] : std::vector<std::pair<CastNamespace, std::string>>{
           {CastNamespace::heartbeat(), R"({"type":"PONG"})"},
           {CastNamespace::media(), R"({"type":"LOAD_FAILED","requestId":3})"},
           {CastNamespace::media(), R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":1}}})"},
           {CastNamespace::receiver(), R"({"type":"MEDIA_STATUS","status":[]})"},
           {CastNamespace::multizone(), R"({"type":"PLAYBACK_SESSION_UPDATED"})"},
           {CastNamespace("urn:x-cast:com.example"), R"({"type":"MEDIA_STATUS","status":[]})"}}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(apply(channel, payload));
  }
  EXPECT_EQ(store->snapshot(), CastSessionStateSnapshot{});
  EXPECT_TRUE(drainEvents().empty());
}

// On any namespace, an object without a text `type` throws `invalidResponse`. A payload that is
// not a JSON object, or not JSON at all, throws a decoding error instead.
TEST_F(CastStatusMessageProcessorTest, payloadsWithoutATextTypeAreRejectedOnAnyNamespace) {
  const CastNamespace custom("urn:x-cast:com.example");
  for (const char* payload : {R"({"kind":"x"})", R"({})", R"({"type":5})", R"({"type":null})"}) {
    SCOPED_TRACE(payload);
    try {
      apply(custom, payload);
      FAIL() << "accepted";
    } catch (const CastError& error) {
      EXPECT_EQ(error, CastError::invalidResponse("Missing message type in Cast payload"));
    }
  }
  EXPECT_THROW(apply(custom, "[]"), JSONDecodingError);
  EXPECT_THROW(apply(CastNamespace::receiver(), "RECEIVER_STATUS"), JSONDecodingError);
}

TEST_F(CastStatusMessageProcessorTest, multizoneMembersKeepTheDeviceOrderUntilAnInsertSortsThem) {
  // A full status keeps the device order; names are trimmed, and a missing or blank name drops the
  // member.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"MULTIZONE_STATUS","status":{"devices":[
      {"deviceId":"z","name":" zulu "},{"deviceId":"n"},{"deviceId":"b","name":"   "},{"deviceId":"a","name":"Alpha"}]}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"zulu", "Alpha"})) << "trimmed, unnamed dropped, not sorted";

  // An added device is inserted and the whole list is then sorted by name.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"m","name":"mike"}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"Alpha", "mike", "zulu"}));

  // Renamed in place, then sorted; names equal but for case keep their order.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_UPDATED","deviceId":"ignored",
      "device":{"deviceId":"z","name":"MIKE"}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"Alpha", "mike", "MIKE"}));
  EXPECT_EQ(store->multizoneStatus()->members[2].id, CastDeviceID("z"));

  drainEvents();
  const auto before = store->multizoneStatus()->members;
  // A blank name for an existing member changes no member, but the status is still stored with a
  // new time and announced.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"a","name":"  "}})"));
  EXPECT_EQ(store->multizoneStatus()->members, before) << "a blank name changes no member";
  // `ticks` equals the number of clock calls so far, so this is the time of the latest message.
  EXPECT_EQ(store->multizoneStatus()->lastUpdated, epoch + seconds(ticks));
  EXPECT_EQ(drainEvents().size(), 1U) << "but the status is stored and announced";

  // Without a top-level `deviceId` the removal is still accepted but stores nothing and announces
  // nothing.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_REMOVED","device":{"deviceId":"a"}})"));
  EXPECT_TRUE(drainEvents().empty()) << "no top-level deviceId: nothing applied";
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_REMOVED","deviceId":"m"})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"Alpha", "MIKE"}));

  // A new full status replaces the sorted list and brings back the device order.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"MULTIZONE_STATUS","status":{"devices":[
      {"deviceId":"z","name":"zulu"},{"deviceId":"a","name":"Alpha"}]}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"zulu", "Alpha"})) << "the device's order is back";
}

// Trimming also removes Unicode spaces and separators. The sort folds case and marks, so accented
// names fall among their base letters, and the Cyrillic name comes after every Latin one.
TEST_F(CastStatusMessageProcessorTest, multizoneNamesTrimUnicodeSpaceAndSortFoldingCaseAndMarks) {
  // No-break space, ideographic space, line separator and a tab around the names.
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"MULTIZONE_STATUS","status":{"devices":[
      {"deviceId":"o","name":"\u00a0Öl-Küche\u3000"},{"deviceId":"b","name":"\u2028\u00a0"},
      {"deviceId":"e","name":"\télan"}]}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"Öl-Küche", "élan"})) << "a name of white space only is no name";

  // ASCII folding put "Émile", "Öl-Küche" and "élan" after every ASCII letter.
  EXPECT_TRUE(
      apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"z","name":"Zimmer"}})"));
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"m","name":"Émile"}})"));
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"d","name":"Diele"}})"));
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"DEVICE_ADDED","device":{"deviceId":"s","name":"Зал"}})"));
  EXPECT_EQ(memberNames(), (std::vector<std::string>{"Diele", "élan", "Émile", "Öl-Küche", "Zimmer", "Зал"}));
}

// A top-level `groups` list wins even when empty; only without it is `status.groups` read. Groups
// with no id are dropped, names are trimmed, and the order given is kept.
TEST_F(CastStatusMessageProcessorTest, castingGroupsComeFromTheTopLevelListWhenPresent) {
  apply(CastNamespace::multizone(),
        R"({"type":"MULTIZONE_STATUS","status":{"devices":[{"deviceId":"a","name":"A"}]}})");
  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"CASTING_GROUPS","groups":[],
      "status":{"groups":[{"deviceId":"g","name":"G"}]}})"));
  EXPECT_TRUE(store->multizoneStatus()->castingGroups.empty());
  EXPECT_EQ(store->multizoneStatus()->members.size(), 1U) << "members unchanged";

  EXPECT_TRUE(apply(CastNamespace::multizone(), R"({"type":"CASTING_GROUPS","status":{"groups":[
      {"deviceId":"g2","name":"Upstairs"},{"name":"no id"},{"deviceId":"g1","name":" Downstairs"}]}})"));
  EXPECT_EQ(store->multizoneStatus()->castingGroups,
            (std::vector<CastCastingGroup>{{CastDeviceID("g2"), "Upstairs"}, {CastDeviceID("g1"), "Downstairs"}}));
}

}  // namespace
}  // namespace beamwright
