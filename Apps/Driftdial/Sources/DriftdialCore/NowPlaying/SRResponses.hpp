#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"

namespace driftdial::sr {

// The Swedish radio open API's JSON replies, as far as the now-playing road
// reads them, and their strict decoders: pure functions from the body to a
// value, nullopt when a required key is missing or any listed key has the
// wrong type. Unlisted keys are ignored; null reads as absent.

struct LiveAudio {
  std::string url;

  bool operator==(const LiveAudio&) const = default;
};

struct APIChannel {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> image;
  std::optional<LiveAudio> liveaudio;

  bool operator==(const APIChannel&) const = default;
};

struct ChannelsResponse {
  std::vector<APIChannel> channels;
  std::int64_t totalpages = 0;  // "pagination" -> "totalpages"

  bool operator==(const ChannelsResponse&) const = default;
};

struct PlaylistSong {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> stoptimeutc;

  bool operator==(const PlaylistSong&) const = default;
};

struct ScheduleProgram {
  std::string name;

  bool operator==(const ScheduleProgram&) const = default;
};

struct ScheduleEpisode {
  std::string title;
  std::optional<std::string> stoptimeutc;
  std::optional<ScheduleProgram> program;

  bool operator==(const ScheduleEpisode&) const = default;
};

std::optional<ChannelsResponse> decodeChannelsResponse(std::string_view body);

// The outer optional is the decode result; the inner one "playlist" -> "song".
std::optional<std::optional<PlaylistSong>> decodePlaylistResponse(std::string_view body);

// The outer optional is the decode result; the inner one "channel" -> "currentscheduledepisode".
std::optional<std::optional<ScheduleEpisode>> decodeScheduleResponse(std::string_view body);

// The answer from the two "rightnow" documents: the song when it has a
// non-blank artist and title, else the scheduled episode, else nullopt. Every
// title, artist and programme name is read as one line
// (unicode_text::singleSpaced): a tab or line break inside would split the
// panel's line and the history row, and one at an end would be searched for
// and scrobbled with it. Either way the episode's programme name rides along.
std::optional<NowPlayingInfo> nowPlaying(const std::optional<PlaylistSong>& song,
                                         const std::optional<ScheduleEpisode>& episode, const std::string& channelId);

}  // namespace driftdial::sr
