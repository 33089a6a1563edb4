#pragma once
// What the player benchmarks share: an AudioPlayer wired to real platform
// services, GStreamer on a synced silent sink and stream buffers in a folder.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace bench {

inline void runEventLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// The services an AudioPlayer uses; declare before the player so they outlive it.
struct PlayerServices {
  platform::UserDefaults defaults{QString()};
  platform::HttpClient http;
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  // Empty: the ordinary sink (DRIFTDIAL_AUDIO_SINK, else autoaudiosink), for benchmarks through the sound server.
  std::string audioSink = "fakesink sync=true";

  // `prepare` sees each media player before the AudioPlayer gets it.
  driftdial::AudioPlayer::Dependencies dependencies(
      std::string bufferFolder, std::function<void(platform::GstMediaPlayer&)> prepare = {},
      driftdial::StreamBuffer::Limits limits = driftdial::StreamBuffer::Limits{}) {
    driftdial::AudioPlayer::Dependencies deps;
    deps.makePlayer = [prepare = std::move(prepare), sink = audioSink] {
      auto player = std::make_unique<platform::GstMediaPlayer>(sink);
      if (prepare) prepare(*player);
      return player;
    };
    deps.makeBuffer = [bufferFolder = std::move(bufferFolder), limits] {
      return std::make_unique<driftdial::StreamBuffer>(limits, bufferFolder);
    };
    deps.catalogue = [] { return std::vector<driftdial::Country>{}; };
    deps.defaults = &defaults;
    deps.http = &http;
    deps.nowPlaying = &nowPlaying;
    deps.remoteCommands = &commands;
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.randomIndex = [](std::size_t) { return std::size_t{0}; };
    return deps;
  }
};

}  // namespace bench
