#pragma once
// What the player benchmarks share: an AudioPlayer wired to real platform
// services, GStreamer on a synced silent sink and stream buffers in a folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QString>
#include <QTimer>

#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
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

// The sink monitor of the sandbox's sound server; empty, with the benchmark
// skipped, without one.
inline std::string monitorSource(benchmark::State& state) {
  const char* source = std::getenv("DRIFTDIAL_MONITOR_SOURCE");
  if (source != nullptr && *source != '\0') return source;
  state.SkipWithError("no sound server: run with DRIFTDIAL_SOUND_SERVER=1 in the test sandbox");
  return {};
}

// A 30 s MP3 made in <dir> for the run; empty, with the benchmark skipped, when
// gst-launch-1.0 cannot make it.
inline std::string makeToneMp3(benchmark::State& state, const QTemporaryDir& dir) {
  const std::string mp3 = dir.filePath(QStringLiteral("tone.mp3")).toStdString();
  if (platform::testing::TestMedia::makeMp3(mp3, 30.0)) return mp3;
  state.SkipWithError("gst-launch-1.0 could not make the test stream");
  return {};
}

}  // namespace bench
