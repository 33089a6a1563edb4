// Plays an endless loopback MP3 radio stream through AudioPlayer for 60 s and
// reports (a) seconds from play() to the first audio buffer at the sink and
// (b) total seconds the playback position stood still after that.
// One iteration with manual time; the figures are the counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include <QTemporaryDir>

#include "PlayerBench.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kListen = std::chrono::seconds(60);
constexpr auto kSample = std::chrono::milliseconds(20);
constexpr double kHandOffDelay = 0.3;

void BM_AudioPlayerLoopbackStream(benchmark::State& state) {
  platform::testing::ensureApplication();
  QTemporaryDir dir;
  const std::string mp3 = bench::makeToneMp3(state, dir);
  if (mp3.empty()) return;
  platform::testing::LoopbackRadioServer radio(platform::testing::TestMedia::readFile(mp3),
                                               platform::testing::TestMedia::kBitRate);

  for (auto _ : state) {
    bench::PlayerServices services;
    std::optional<Clock::time_point> firstAudio;
    driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString(), [&firstAudio](auto& media) {
      media.onFirstAudio = [&firstAudio](Clock::time_point at) {
        if (!firstAudio) firstAudio = at;
      };
    }));

    const driftdial::Channel channel{"se_loopback", "Loopback", radio.streamUrl(), "national", false, {}};
    const driftdial::Country country{"SE", "🇸🇪", "Loopback Radio", {}};
    const auto started = Clock::now();
    player.play(channel, country);

    double stalled = 0;
    std::optional<double> lastPosition;
    auto lastSample = Clock::now();
    while (Clock::now() - started < kListen) {
      bench::runEventLoopFor(kSample);
      const auto sampledAt = Clock::now();
      if (firstAudio && player.player()) {
        const double position = player.player()->currentTime();
        if (lastPosition && position - *lastPosition < 1e-3)
          stalled += std::chrono::duration<double>(sampledAt - lastSample).count();
        lastPosition = position;
      }
      lastSample = sampledAt;
    }
    const double toFirstAudio = firstAudio ? std::chrono::duration<double>(*firstAudio - started).count() : -1.0;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    state.counters["first_audio_s"] = toFirstAudio;
    state.counters["above_handoff_s"] = toFirstAudio - kHandOffDelay;
    state.counters["stalled_s"] = stalled;
    state.counters["final_position_s"] = lastPosition.value_or(0.0);
  }
}

}  // namespace

BENCHMARK(BM_AudioPlayerLoopbackStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
