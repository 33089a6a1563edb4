#pragma once

#include "Platform/MediaPlayer/MediaPlayer.hpp"

namespace platform {
class NowPlayingCenter;
class RemoteCommandCenter;
}  // namespace platform

namespace wrenlight {

// What the shell's player plays through and reports to. The centers must
// outlive every player made with them.
struct PlayerServices {
  platform::MediaPlayerFactory makePlayer;
  platform::NowPlayingCenter* nowPlaying = nullptr;
  platform::RemoteCommandCenter* remoteCommands = nullptr;

  // GStreamer players, the desktop's media controls (MPRIS).
  static PlayerServices shared();
};

// The time clamped into [range.start, range.end].
double cmTimeClamp(double time, const platform::MediaPlayer::TimeRange& range);

// Seeks to the end of the last seekable range (the live edge), cheaply rather
// than exactly; without a current item or a seekable range it does nothing.
void seekToLivePosition(platform::MediaPlayer& player);

}  // namespace wrenlight
