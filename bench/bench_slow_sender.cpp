// A sender whose clock runs slower than the listener's sound card: plays a
// loopback MP3 stream paced `slower_ppm` parts per million below its bit rate
// (after a burst of `burst_ms` of audio on connect) through AudioPlayer into
// the sandbox's sound server for `seconds`, and listens on the sink's monitor.
// Reports every silence of 20 ms or more: the player's buffering pauses (and
// the silence they cost) apart from gaps nothing announced, and the margin
// behind the newest recorded data at the start and at the end.
//
// Registered runs: 10 minutes 1 % slow, 60 minutes 200 ppm slow. Another one:
// DRIFTDIAL_BENCH_SLOW_SENDER=<seconds>:<slower_ppm>:<burst_ms>.
//   DRIFTDIAL_SOUND_SERVER=1 DRIFTDIAL_SKIP_FUZZ=1 scripts/test --exec bench/bench_slow_sender
//     --benchmark_filter=seconds:600/   (one line)
// A line on stderr each minute tells how the run goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "PlayerBench.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::SilenceLog;
using platform::testing::TestMedia;
// A silence this close to an announced pause belongs to it (the monitor hears
// the sink a moment late).
constexpr auto kPauseSlack = std::chrono::milliseconds(500);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The machine's load over the last minute: a busy one drops the odd moment of sound.
double loadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

struct Pause {
  Clock::time_point from;
  Clock::time_point to = Clock::time_point::max();  // still under way
};

void BM_SlowSender(benchmark::State& state) {
  const auto listen = std::chrono::seconds(state.range(0));
  const double slowerPpm = static_cast<double>(state.range(1));
  const double burstSeconds = static_cast<double>(state.range(2)) / 1000.0;
  platform::testing::ensureApplication();
  const std::string source = bench::monitorSource(state);
  if (source.empty()) return;
  QTemporaryDir dir;
  // Longer than the run: a stream that wrapped to its start would be heard as a gap.
  const std::string mp3 = dir.filePath(QStringLiteral("tone.mp3")).toStdString();
  if (!TestMedia::makeMp3(mp3, seconds(listen) + 60.0)) {
    state.SkipWithError("gst-launch-1.0 could not make the test stream");
    return;
  }
  const double bitsPerSecond = TestMedia::kBitRate * (1.0 - slowerPpm / 1e6);
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), bitsPerSecond,
                                               static_cast<std::size_t>(burstSeconds * TestMedia::kBitRate / 8));
  SilenceLog silence(source);
  if (!silence.running()) {
    state.SkipWithError("cannot record the sink's monitor");
    return;
  }

  bench::PlayerServices services;
  services.audioSink.clear();  // the sound server
  driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString()));
  const auto margin = [&] {
    const auto* media = player.player();
    const auto newest = media ? media->duration() : std::nullopt;
    return newest ? *newest - media->currentTime() : 0.0;
  };
  Clock::time_point started;
  std::vector<Pause> pauses;
  bool buffering = false;
  player.onStateChange = [&] {
    if (player.isBuffering() == buffering) return;
    buffering = player.isBuffering();
    if (buffering) {
      pauses.push_back({Clock::now()});
      std::fprintf(stderr, "pause at %.1f s, %.2f s recorded ahead\n", seconds(Clock::now() - started), margin());
    } else {
      pauses.back().to = Clock::now();
    }
  };

  for (auto _ : state) {
    started = Clock::now();
    player.play(driftdial::Channel{"se_loopback", "Loopback", radio.streamUrl(), "national", false, {}},
                driftdial::Country{"SE", "🇸🇪", "Loopback Radio", {}});
    platform::testing::waitUntil([&] { return silence.heardSound(); }, std::chrono::seconds(10));
    bench::runEventLoopFor(std::chrono::seconds(2));
    const double startMargin = margin();
    double leastMargin = startMargin;
    for (auto minute = started + std::chrono::minutes(1); Clock::now() - started < listen;) {
      bench::runEventLoopFor(std::chrono::milliseconds(200));
      leastMargin = std::min(leastMargin, margin());
      if (Clock::now() < minute) continue;
      std::fprintf(stderr, "minute %2.0f: margin %.2f s, %zu silences, %zu pauses, load %.1f\n",
                   seconds(minute - started) / 60, margin(), silence.silences().size(), pauses.size(), loadAverage());
      minute += std::chrono::minutes(1);
    }
    const double endMargin = margin();
    const auto heard = silence.silences();
    double pausedSilence = 0;
    double gapSilence = 0;
    int gaps = 0;
    double longest = 0;
    for (const SilenceLog::Silence& s : heard) {
      const double length = s.seconds();
      longest = std::max(longest, length);
      const bool announced = std::any_of(pauses.begin(), pauses.end(), [&](const Pause& p) {
        return s.from < (p.to == Clock::time_point::max() ? p.to : p.to + kPauseSlack) && p.from < s.to;
      });
      if (announced) {
        pausedSilence += length;
      } else {
        gapSilence += length;
        ++gaps;
        std::fprintf(stderr, "gap of %.3f s at %.1f s\n", length, seconds(s.from - started));
      }
    }
    state.SetIterationTime(seconds(Clock::now() - started));
    state.counters["heard"] = silence.heardSound() ? 1 : 0;
    state.counters["pauses"] = static_cast<double>(pauses.size());
    state.counters["pause_silence_s"] = pausedSilence;
    state.counters["gaps"] = gaps;
    state.counters["gap_silence_s"] = gapSilence;
    state.counters["longest_silence_s"] = longest;
    state.counters["margin_start_s"] = startMargin;
    state.counters["margin_least_s"] = leastMargin;
    state.counters["margin_end_s"] = endMargin;
  }
}

void runs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"seconds", "slower_ppm", "burst_ms"});
  bench->Args({600, 10'000, 0});
  bench->Args({3600, 200, 0});
  if (const char* extra = std::getenv("DRIFTDIAL_BENCH_SLOW_SENDER")) {
    long listen = 0;
    long ppm = 0;
    long burst = 0;
    if (std::sscanf(extra, "%ld:%ld:%ld", &listen, &ppm, &burst) >= 2) bench->Args({listen, ppm, burst});
  }
}

}  // namespace

BENCHMARK(BM_SlowSender)->Apply(runs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
