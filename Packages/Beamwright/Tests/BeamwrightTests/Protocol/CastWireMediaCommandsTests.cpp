/*
 * Checks the JSON written and read for media commands: status query, play, pause, stop, seek,
 * playback rate, track edits and LOAD. Each command is built from the shared session and live
 * media info, encoded, then compared with the expected text as parsed JSON trees, so key order and
 * whitespace do not matter. Decoding checks then show that required keys, value types and
 * resume-state names are enforced. The type field, however, is not matched against the request
 * struct.
 */
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaCommands.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaQueue.hpp"

#include "../Support/JSONExpectations.hpp"
#include "WireTestPayloads.hpp"

#include <gtest/gtest.h>

namespace beamwright {
namespace {

namespace wire = CastWire::Media;
using testing::encodesTo;
using testing::failsToDecode;
using testing::liveInformation;

using testing::session;

// Every command with a session writes mediaSessionId 7 from the shared session, and an unset
// optional such as resumeState is left out.
TEST(CastWireMediaCommands, commandsEncodeExactly) {
  struct Row {
    const char* name;
    std::string encoded;
    const char* expected;
  };
  // The rows show that an empty activeTrackIds list is still written as [], unlike an absent list,
  // so disabling every track survives encoding.
  const Row rows[] = {
      {"status query", encodeJSONText(wire::GetStatusRequest{}), R"({"type":"GET_STATUS"})"},
      {"play", encodeJSONText(wire::PlayRequest{CastMediaMessageType::play, session}),
       R"({"type":"PLAY","mediaSessionId":7})"},
      {"pause", encodeJSONText(wire::PauseRequest{CastMediaMessageType::pause, session}),
       R"({"type":"PAUSE","mediaSessionId":7})"},
      {"stop", encodeJSONText(wire::StopRequest{CastMediaMessageType::stop, session}),
       R"({"type":"STOP","mediaSessionId":7})"},
      {"seek without resume", encodeJSONText(wire::SeekRequest{CastMediaMessageType::seek, session, 30.5, {}}),
       R"({"type":"SEEK","mediaSessionId":7,"currentTime":30.5})"},
      {"seek and play",
       encodeJSONText(wire::SeekRequest{CastMediaMessageType::seek, session, 30.5, wire::ResumeState::playbackStart}),
       R"({"type":"SEEK","mediaSessionId":7,"currentTime":30.5,"resumeState":"PLAYBACK_START"})"},
      {"seek and pause",
       encodeJSONText(wire::SeekRequest{CastMediaMessageType::seek, session, 0, wire::ResumeState::playbackPause}),
       R"({"type":"SEEK","mediaSessionId":7,"currentTime":0,"resumeState":"PLAYBACK_PAUSE"})"},
      {"rate", encodeJSONText(wire::SetPlaybackRateRequest{CastMediaMessageType::setPlaybackRate, session, 1.25}),
       R"({"type":"SET_PLAYBACK_RATE","mediaSessionId":7,"playbackRate":1.25})"},
      {"enable one track",
       encodeJSONText(wire::EditTracksInfoRequest{
           CastMediaMessageType::editTracksInfo, session, std::vector{CastMediaTrackID(2)}, {}}),
       R"({"type":"EDIT_TRACKS_INFO","mediaSessionId":7,"activeTrackIds":[2]})"},
      {"disable all tracks keeps the empty list",
       encodeJSONText(wire::EditTracksInfoRequest{
           CastMediaMessageType::editTracksInfo, session, std::vector<CastMediaTrackID>{}, {}}),
       R"({"type":"EDIT_TRACKS_INFO","mediaSessionId":7,"activeTrackIds":[]})"},
      {"LOAD of a live item",
       encodeJSONText(
           wire::LoadRequest{CastMediaMessageType::load, liveInformation(), true, {}, {}, JSONValue::Object{}}),
       R"({"type":"LOAD","autoplay":true,"customData":{},"media":{"contentId":"https://radio.test/live.mp3",
           "contentType":"audio/mpeg","streamType":"LIVE","metadata":{"metadataType":0,"title":"P3"}}})"},
  };
  for (const auto& row : rows) {
    // Both sides are parsed, so only structure and values are compared.
    EXPECT_EQ(boost::json::parse(row.encoded), boost::json::parse(row.expected)) << row.name << ": " << row.encoded;
  }
  // Slashes in URLs are escaped on the wire and read back unchanged.
  const std::string load = encodeJSONText(
      wire::LoadRequest{CastMediaMessageType::load, liveInformation(), false, {}, {}, JSONValue::Object{}});
  // The encoder escapes each slash in the content URL as backslash-slash, and decoding turns them
  // back into the plain URL.
  EXPECT_NE(load.find(R"(https:\/\/radio.test\/live.mp3)"), std::string::npos) << load;
  EXPECT_EQ(decodeJSONText<wire::LoadRequest>(load).media.contentId, "https://radio.test/live.mp3");
}

TEST(CastWireMediaCommands, decodingIsStrictButIgnoresTheRecordKind) {
  // A seek without resumeState decodes with that field empty.
  EXPECT_EQ(decodeJSONText<wire::SeekRequest>(R"({"type":"SEEK","mediaSessionId":1,"currentTime":2})").resumeState,
            std::nullopt);
  // PlayRequest keeps whatever valid media type it reads, so a PAUSE record decodes into it.
  EXPECT_EQ(decodeJSONText<wire::PlayRequest>(R"({"type":"PAUSE","mediaSessionId":1})").type,
            CastMediaMessageType::pause);
  // Each seek text breaks one rule: an unknown or lower-case resume state, a missing or null
  // currentTime, a session ID that is fractional or a string, or a JUMP type.
  for (const char* text : {
           R"({"type":"SEEK","mediaSessionId":1,"currentTime":2,"resumeState":"PLAYBACK_STOP"})",
           R"({"type":"SEEK","mediaSessionId":1,"currentTime":2,"resumeState":"playback_start"})",
           R"({"type":"SEEK","mediaSessionId":1})",
           R"({"type":"SEEK","mediaSessionId":1.5,"currentTime":2})",
           R"({"type":"SEEK","mediaSessionId":"1","currentTime":2})",
           R"({"type":"SEEK","mediaSessionId":1,"currentTime":null})",
           R"({"type":"JUMP","mediaSessionId":1,"currentTime":2})",
       }) {
    EXPECT_TRUE(failsToDecode<wire::SeekRequest>(text)) << text;
  }
  // A LOAD needs "autoplay" and "customData"; a null custom data is a JSON null, not absent.
  const char* media =
      R"("media":{"contentId":"u","contentType":"t","streamType":"LIVE","metadata":{"metadataType":0}})";
  // Dropping either customData or autoplay from an otherwise complete LOAD makes decoding fail.
  EXPECT_TRUE(failsToDecode<wire::LoadRequest>(std::string(R"({"type":"LOAD","autoplay":true,)") + media + "}"));
  EXPECT_TRUE(failsToDecode<wire::LoadRequest>(std::string(R"({"type":"LOAD","customData":{},)") + media + "}"));
  // customData:null is accepted and yields a JSON null value rather than counting as missing.
  EXPECT_EQ(decodeJSONText<wire::LoadRequest>(std::string(R"({"type":"LOAD","autoplay":false,"customData":null,)") +
                                              media + "}")
                .customData,
            JSONValue());
}

}  // namespace
}  // namespace beamwright
