// Media commands as the scripted receiver logs them, and the media session
// rules: no application or no media session means noActiveMediaSession, with
// nothing sent and no request id used.

#include "Controllers/ControllerTestSession.hpp"
#include "Support/StreamCollector.hpp"

namespace beamwright {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using testing::castErrorOf;
using testing::ControllerTestSession;
using testing::runAwaitable;
using testing::runUntil;
using Options = CastMediaController;

// A fixed live audio item. Its serialized form appears verbatim in the expected LOAD and queue
// payloads below.
CastMediaItem liveRadio() {
  CastMediaItem item;
  item.contentURL = boost::urls::url("http://127.0.0.1:9/live.mp3");
  item.contentType = "audio/mpeg";
  item.streamType = CastStreamType::live;
  item.metadata = CastMediaMetadata::generic(std::string("P1"), std::nullopt, {});
  return item;
}

// Only the URL path differs from liveRadio; content type, stream type and metadata stay the same.
CastQueueItem queueItem(const char* path) {
  CastQueueItem item;
  item.media = liveRadio();
  item.media.contentURL = boost::urls::url(std::string("http://127.0.0.1:9/") + path);
  return item;
}

// Loads a live item and waits until its MEDIA_STATUS named the media session.
void loadMedia(ControllerTestSession& session) {
  runAwaitable(session.io, session.media->load(liveRadio(), Options::LoadOptions{}));
  // A fatal ASSERT inside a void helper returns only from the helper, so the calling test keeps
  // running after it fails.
  ASSERT_TRUE(runUntil(session.io, [&] { return session.media->mediaSessionID().has_value(); }));
}

TEST(CastMediaController, commandsFailWithoutAnApplicationOrMediaSessionAndUseNoID) {
  ControllerTestSession session;
  session.connect();
  auto& media = *session.media;
  EXPECT_EQ(castErrorOf(session.io, media.load(liveRadio(), Options::LoadOptions{})),
            CastError::noActiveMediaSession());
  EXPECT_EQ(castErrorOf(session.io, media.getStatus()), CastError::noActiveMediaSession());
  EXPECT_EQ(castErrorOf(session.io, media.play()), CastError::noActiveMediaSession());
  EXPECT_EQ(castErrorOf(session.io, media.queueNext()), CastError::noActiveMediaSession());
  // The volume goes to the device itself, with or without an application.
  EXPECT_EQ(runAwaitable(session.io, media.setVolume(1.5)), CastRequestID(1));
  EXPECT_EQ(session.payloadOf(session.frameWithID(CastRequestID(1)), CastRequestID(1)),
            json::parse(R"({"type":"SET_VOLUME","volume":{"level":1.5}})"));

  session.startApplication();  // LAUNCH takes id 2
  EXPECT_EQ(castErrorOf(session.io, media.pause()), CastError::noActiveMediaSession())
      << "an application but no media session yet";
  const auto loadID = runAwaitable(session.io, media.load(liveRadio(), Options::LoadOptions{}));
  // Id 3 follows LAUNCH's id 2, showing that the rejected pause also used none.
  EXPECT_EQ(loadID, CastRequestID(3)) << "the failed commands used no id";
  const auto frame = session.frameWithID(loadID);
  EXPECT_EQ(frame.namespace_, "urn:x-cast:com.google.cast.media");
  // Unlike volume, LOAD goes to the application's transport rather than to receiver-0.
  EXPECT_EQ(frame.destinationID, session.dispatcher->currentApplicationTransportID()->rawValue());
  // LoadOptions{} contributes autoplay true and an empty customData, and the generic metadata is
  // serialized with metadataType 0.
  EXPECT_EQ(session.payloadOf(frame, loadID), json::parse(R"({"type":"LOAD","autoplay":true,"customData":{},
      "media":{"contentId":"http://127.0.0.1:9/live.mp3","contentType":"audio/mpeg","streamType":"LIVE",
               "metadata":{"metadataType":0,"title":"P1"}}})"));
}

TEST(CastMediaController, everySessionCommandCarriesTheMediaSessionAndItsExactPayload) {
  ControllerTestSession session;
  session.connect();
  session.startApplication();
  loadMedia(session);
  auto& media = *session.media;
  const auto mediaSession = session.media->mediaSessionID()->rawValue();
  // The scripted receiver numbers its first media session 1.
  ASSERT_EQ(mediaSession, 1);

  // Each option set here shows up in its expected JSON, while unset options are left out. For
  // example, remove sets only currentTime, giving "currentTime":4 and no other option keys.
  CastTextTrackStyle style;
  style.fontScale = 1.25;
  Options::QueueInsertOptions insert;
  insert.insertBeforeItemID = CastQueueItemID(1);
  Options::QueueRemoveOptions remove;
  remove.currentTime = 4;
  Options::QueueReorderOptions reorder;
  reorder.currentItemID = CastQueueItemID(2);
  reorder.insertBeforeItemID = CastQueueItemID(1);
  Options::QueueUpdateOptions update;
  update.repeatMode = CastQueueRepeatMode::single;

  struct Case {
    const char* name;
    std::function<asio::awaitable<CastRequestID>()> command;
    const char* expected;  // without "mediaSessionId" and "requestId"
  };
  // seek maps resume state as follows: std::nullopt omits resumeState, false gives PLAYBACK_PAUSE,
  // and true gives PLAYBACK_START. queueUpdate omits "items" for std::nullopt but sends [] for an
  // empty list. queueNext and queuePrevious become QUEUE_UPDATE with jump 1 and -1.
  const std::vector<Case> cases = {
      {"play", [&] { return media.play(); }, R"({"type":"PLAY"})"},
      {"pause", [&] { return media.pause(); }, R"({"type":"PAUSE"})"},
      {"seek", [&] { return media.seek(30, std::nullopt); }, R"({"type":"SEEK","currentTime":30})"},
      {"seek paused", [&] { return media.seek(12.5, false); },
       R"({"type":"SEEK","currentTime":12.5,"resumeState":"PLAYBACK_PAUSE"})"},
      {"seek playing", [&] { return media.seek(0, true); },
       R"({"type":"SEEK","currentTime":0,"resumeState":"PLAYBACK_START"})"},
      {"rate", [&] { return media.setPlaybackRate(1.5); }, R"({"type":"SET_PLAYBACK_RATE","playbackRate":1.5})"},
      {"enable track", [&] { return media.enableTextTrack(CastMediaTrackID(3)); },
       R"({"type":"EDIT_TRACKS_INFO","activeTrackIds":[3]})"},
      {"disable tracks", [&] { return media.disableTextTracks(); },
       R"({"type":"EDIT_TRACKS_INFO","activeTrackIds":[]})"},
      {"style", [&] { return media.setTextTrackStyle(style); },
       R"({"type":"EDIT_TRACKS_INFO","textTrackStyle":{"fontScale":1.25}})"},
      {"queue insert", [&] { return media.queueInsert({queueItem("a.mp3")}, insert); },
       R"({"type":"QUEUE_INSERT","insertBefore":1,"items":[{"media":{"contentId":"http://127.0.0.1:9/a.mp3",
           "contentType":"audio/mpeg","streamType":"LIVE","metadata":{"metadataType":0,"title":"P1"}}}]})"},
      {"queue remove nothing", [&] { return media.queueRemove({}, remove); },
       R"({"type":"QUEUE_REMOVE","currentTime":4,"itemIds":[]})"},
      {"queue reorder",
       [&] {
         return media.queueReorder({CastQueueItemID(2), CastQueueItemID(1)}, reorder);
       },
       R"({"type":"QUEUE_REORDER","currentItemId":2,"insertBefore":1,"itemIds":[2,1]})"},
      {"queue update with no list", [&] { return media.queueUpdate(std::nullopt, update); },
       R"({"type":"QUEUE_UPDATE","repeatMode":"REPEAT_SINGLE"})"},
      {"queue update with an empty list", [&] { return media.queueUpdate(std::vector<CastQueueItem>{}, update); },
       R"({"type":"QUEUE_UPDATE","repeatMode":"REPEAT_SINGLE","items":[]})"},
      {"next", [&] { return media.queueNext(); }, R"({"type":"QUEUE_UPDATE","jump":1})"},
      {"previous", [&] { return media.queuePrevious(); }, R"({"type":"QUEUE_UPDATE","jump":-1})"},
      {"stop", [&] { return media.stop(); }, R"({"type":"STOP"})"},
  };
  // Starting from the last id used, each command must take exactly the next id, with no gaps
  // across the table.
  auto previous = session.dispatcher->lastRequestID().rawValue();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = runAwaitable(session.io, c.command());
    EXPECT_EQ(id.rawValue(), ++previous);
    const auto frame = session.frameWithID(id);
    EXPECT_EQ(frame.namespace_, "urn:x-cast:com.google.cast.media");
    EXPECT_EQ(frame.destinationID, session.dispatcher->currentApplicationTransportID()->rawValue());
    auto expected = json::parse(c.expected).as_object();
    // mediaSessionId is added to each expected payload here; the requestId is matched by payloadOf
    // against the id passed in.
    expected["mediaSessionId"] = mediaSession;
    EXPECT_EQ(session.payloadOf(frame, id), expected);
  }

  // Commands that need no media session.
  const auto statusID = runAwaitable(session.io, media.getStatus());
  // GET_STATUS carries no mediaSessionId, even though a media session is active.
  EXPECT_EQ(session.payloadOf(session.frameWithID(statusID), statusID), json::parse(R"({"type":"GET_STATUS"})"));
  Options::QueueLoadOptions queueLoad;
  queueLoad.startIndex = 0;
  const auto queueID = runAwaitable(session.io, media.queueLoad({queueItem("b.mp3")}, queueLoad));
  EXPECT_EQ(
      session.payloadOf(session.frameWithID(queueID), queueID),
      json::parse(R"({"type":"QUEUE_LOAD","startIndex":0,"items":[{"media":{"contentId":"http://127.0.0.1:9/b.mp3",
                "contentType":"audio/mpeg","streamType":"LIVE","metadata":{"metadataType":0,"title":"P1"}}}]})"));
  const auto muteID = runAwaitable(session.io, media.setMuted(true));
  const auto mute = session.frameWithID(muteID);
  // setMuted, like setVolume, goes to the device at receiver-0 rather than to the application.
  EXPECT_EQ(mute.destinationID, "receiver-0");
  EXPECT_EQ(session.payloadOf(mute, muteID), json::parse(R"({"type":"SET_VOLUME","volume":{"muted":true}})"));
}

// What the device answered never fails a command: LOAD_FAILED and
// INVALID_REQUEST reach nobody, and only MEDIA_STATUS moves the media session.
TEST(CastMediaController, errorRepliesReachNoCaller) {
  auto options = ControllerTestSession::quiet();
  // The scripted receiver answers LOAD with LOAD_FAILED instead of a MEDIA_STATUS.
  options.loadFailed = true;
  ControllerTestSession session(options);
  session.connect();
  session.startApplication();
  const auto loadID = runAwaitable(session.io, session.media->load(liveRadio(), Options::LoadOptions{}));
  session.frameWithID(loadID);
  const auto statusID = runAwaitable(session.io, session.media->getStatus());
  session.frameWithID(statusID);
  ASSERT_TRUE(runUntil(session.io, [&] {
    return session.store->snapshot().mediaStatus.has_value() || session.dispatcher->lastRequestID() == statusID;
  }));
  // LOAD_FAILED created no media session, so play below is refused locally.
  EXPECT_EQ(session.media->mediaSessionID(), std::nullopt);
  EXPECT_EQ(castErrorOf(session.io, session.media->play()), CastError::noActiveMediaSession());
}

TEST(CastMediaController, anEmptyMediaStatusEndsTheMediaSession) {
  auto options = ControllerTestSession::quiet();
  // The scripted receiver answers PLAY with INVALID_REQUEST.
  options.invalidRequest = {"PLAY"};
  ControllerTestSession session(options);
  session.connect();
  session.startApplication();
  loadMedia(session);
  const auto playID = runAwaitable(session.io, session.media->play());
  EXPECT_EQ(playID, session.dispatcher->lastRequestID()) << "an INVALID_REQUEST answer does not fail the command";
  // Stopping the application empties the media status on its next report.
  runAwaitable(session.io, session.receiverController->stop(std::nullopt));
  // Wait until the receiver reports no running application before starting a fresh one.
  ASSERT_TRUE(runUntil(session.io, [&] { return !session.dispatcher->currentApplicationTransportID(); }));
  // The new application has no media, so its answer to GET_STATUS empties the media status, which
  // clears both the media session id and the stored status.
  session.startApplication();
  runAwaitable(session.io, session.media->getStatus());
  ASSERT_TRUE(runUntil(session.io, [&] { return !session.media->mediaSessionID(); }));
  EXPECT_EQ(session.store->mediaStatus(), std::nullopt);
  EXPECT_EQ(castErrorOf(session.io, session.media->pause()), CastError::noActiveMediaSession());
}

// An application that takes a while to start: until its RECEIVER_STATUS
// arrives there is no transport to load to.
TEST(CastMediaController, loadWaitsForTheLaunchedApplicationToBeKnown) {
  auto options = ControllerTestSession::quiet();
  // The scripted receiver delays the RECEIVER_STATUS for the launched app by 300 ms.
  options.launchDelayMilliseconds = 300;
  ControllerTestSession session(options);
  session.connect();
  // launch returns once LAUNCH is sent, before the delayed status arrives.
  runAwaitable(session.io, session.receiverController->launch(CastAppID("CC1AD845")));
  EXPECT_EQ(castErrorOf(session.io, session.media->load(liveRadio(), Options::LoadOptions{})),
            CastError::noActiveMediaSession());
  ASSERT_TRUE(runUntil(session.io, [&] { return session.dispatcher->currentApplicationTransportID().has_value(); }));
  // A CONNECT on the connection namespace to the now-known application transport, sent before the
  // load.
  runAwaitable(session.io,
               session.dispatcher->sendUntracked(CastNamespace::connection(), CastMessageTarget::currentApplication(),
                                                 CastWire::Connection::ConnectRequest{}));
  loadMedia(session);
  // The live item loads with autoplay, so the stored player state is playing.
  EXPECT_EQ(session.store->mediaStatus()->playerState, CastPlayerState::playing);
}

}  // namespace
}  // namespace beamwright
