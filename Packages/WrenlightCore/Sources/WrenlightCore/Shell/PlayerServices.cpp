#include "WrenlightCore/Shell/PlayerServices.hpp"

#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"

namespace wrenlight {

PlayerServices PlayerServices::shared() {
  PlayerServices services;
  services.makePlayer = [] { return std::make_unique<platform::GstMediaPlayer>(); };
  services.nowPlaying = &platform::NowPlayingCenter::shared();
  services.remoteCommands = &platform::RemoteCommandCenter::shared();
  return services;
}

// With range [0, 120], 130 gives 120, -5 gives 0 and 50 stays 50.
double cmTimeClamp(double time, const platform::MediaPlayer::TimeRange& range) {
  if (time < range.start) return range.start;
  if (time > range.end) return range.end;
  return time;
}

// Attaches GStreamer players and the process-wide Now Playing and remote-command centers to the
// shell's player, and provides the time helpers its seeks use.
void seekToLivePosition(platform::MediaPlayer& player) {
  if (!player.currentItem()) return;
  const auto ranges = player.seekableTimeRanges();
  if (ranges.empty()) return;
  // The last range's end is the live edge; false asks for the cheaper, inexact seek.
  player.seek(ranges.back().end, false);
}

}  // namespace wrenlight
