#pragma once

// The "type" vocabulary of the media namespace. "GET_STATUS" and "STOP" also occur in other
// vocabularies; the namespace tells them apart.

#include <array>
#include <string_view>

#include "Beamwright/Public/Core/RawValueTable.hpp"

namespace beamwright {

enum class CastMediaMessageType {
  mediaStatus,  // received
  getStatus,
  load,
  pause,
  play,
  stop,
  seek,
  editTracksInfo,
  setPlaybackRate,
  queueLoad,
  queueInsert,
  queueRemove,
  queueReorder,
  queueUpdate,
};

template <>
struct RawValueTable<CastMediaMessageType> {
  static constexpr std::array<std::string_view, 14> values{
      "MEDIA_STATUS",
      "GET_STATUS",
      "LOAD",
      "PAUSE",
      "PLAY",
      "STOP",
      "SEEK",
      "EDIT_TRACKS_INFO",
      "SET_PLAYBACK_RATE",
      "QUEUE_LOAD",
      "QUEUE_INSERT",
      "QUEUE_REMOVE",
      "QUEUE_REORDER",
      "QUEUE_UPDATE",
  };
};

}  // namespace beamwright
