/*
 * Each request record below defaults its "type" field, so a default-constructed value already
 * names its command and a caller fills only the remaining fields. The JSON record macro writes
 * every listed field under its own name, and operator== compares all fields including the type.
 * ResumeState gets its wire text from the RawValueTable specialisation that follows it, so the
 * enum and that table must stay in the same order.
 */
#pragma once

#include "Beamwright/Internal/Protocol/Models/Core/CastMediaMessageType.hpp"
#include "Beamwright/Internal/Protocol/Models/Media/CastWireMediaInformation.hpp"
#include "Beamwright/Public/Core/CastAppID.hpp"
#include "Beamwright/Public/Core/CastIdentifier.hpp"
#include "Beamwright/Public/Core/RawValueTable.hpp"
#include "Beamwright/Public/Core/JSONValue.hpp"

#include <array>
#include "Beamwright/Internal/Protocol/Codecs/JSONRecordCoding.hpp"

#include <optional>
#include <vector>

// Commands written on the media namespace to the running receiver application:
// status query, LOAD, play/pause/stop, seek, playback rate and text-track
// edits. A decoded "type" is not compared with the record's kind. Plain values.
namespace beamwright::CastWire::Media {

// Used only by SeekRequest, where it stays optional.
enum class ResumeState : std::uint8_t { playbackStart, playbackPause };

}  // namespace beamwright::CastWire::Media

template <>
struct beamwright::RawValueTable<beamwright::CastWire::Media::ResumeState> {
  // The strings are matched by position: playbackStart is index 0 and becomes "PLAYBACK_START",
  // playbackPause is index 1 and becomes "PLAYBACK_PAUSE". Reordering either the enum or this
  // array silently swaps the two.
  static constexpr std::array<std::string_view, 2> values{"PLAYBACK_START", "PLAYBACK_PAUSE"};
};

namespace beamwright::CastWire::Media {

// Only the "type" key is written, because this record has no other field.
struct GetStatusRequest {
  CastMediaMessageType type = CastMediaMessageType::getStatus;
  bool operator==(const GetStatusRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(GetStatusRequest, (type))
};

struct PlayRequest {
  CastMediaMessageType type = CastMediaMessageType::play;
  CastMediaSessionID mediaSessionId;
  bool operator==(const PlayRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(PlayRequest, (type, mediaSessionId))
};

struct PauseRequest {
  CastMediaMessageType type = CastMediaMessageType::pause;
  CastMediaSessionID mediaSessionId;
  bool operator==(const PauseRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(PauseRequest, (type, mediaSessionId))
};

struct StopRequest {
  CastMediaMessageType type = CastMediaMessageType::stop;
  CastMediaSessionID mediaSessionId;
  bool operator==(const StopRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(StopRequest, (type, mediaSessionId))
};

struct SeekRequest {
  CastMediaMessageType type = CastMediaMessageType::seek;
  CastMediaSessionID mediaSessionId;
  double currentTime = 0;
  // Absent is left out of the JSON, so a seek without a resume state sends only the session id and
  // the position.
  std::optional<ResumeState> resumeState;
  bool operator==(const SeekRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(SeekRequest, (type, mediaSessionId, currentTime, resumeState))
};

struct SetPlaybackRateRequest {
  CastMediaMessageType type = CastMediaMessageType::setPlaybackRate;
  CastMediaSessionID mediaSessionId;
  // Not optional: a default-constructed request always writes playbackRate 1.
  double playbackRate = 1;
  bool operator==(const SetPlaybackRateRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(SetPlaybackRateRequest, (type, mediaSessionId, playbackRate))
};

// A LOAD always carries "autoplay" and "customData" ({} when the caller has none).
struct LoadRequest {
  CastMediaMessageType type = CastMediaMessageType::load;
  Information media;
  bool autoplay = true;
  // Absent means no "currentTime" key; 0 is a present value and is written.
  std::optional<double> currentTime;
  // Absent sends no key, while a present empty list is written as [].
  std::optional<std::vector<CastMediaTrackID>> activeTrackIds;
  JSONValue customData;
  bool operator==(const LoadRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(LoadRequest, (type, media, autoplay, currentTime, activeTrackIds, customData))
};

// A present empty "activeTrackIds" disables every track and is written as [].
struct EditTracksInfoRequest {
  CastMediaMessageType type = CastMediaMessageType::editTracksInfo;
  // Optional here, unlike the play, pause, stop and seek records, where a session id is always
  // written.
  std::optional<CastMediaSessionID> mediaSessionId;
  std::optional<std::vector<CastMediaTrackID>> activeTrackIds;
  std::optional<TextTrackStyle> textTrackStyle;
  bool operator==(const EditTracksInfoRequest&) const = default;
  BEAMWRIGHT_JSON_RECORD(EditTracksInfoRequest, (type, mediaSessionId, activeTrackIds, textTrackStyle))
};

}  // namespace beamwright::CastWire::Media
