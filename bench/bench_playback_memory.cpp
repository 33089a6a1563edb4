// Resident memory of the application's player over long listening: plays an
// endless loopback MP3 radio stream through AudioPlayer (buffer road, real
// GStreamer on a synced silent sink) for 10 minutes, then skips 1,000 times
// (back and forward by 15 s). Figures are counters, in MB; target: no growth
// beyond 1 MB after warm-up. One iteration with manual time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <QTemporaryDir>

#include "PlayerBench.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::TestMedia;
constexpr auto kWarmUp = std::chrono::seconds(20);
constexpr auto kListen = std::chrono::minutes(10);
constexpr int kSkips = 1000;
constexpr double kBytesPerSecond = TestMedia::kBitRate / 8.0;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

void BM_PlaybackResidentMemory(benchmark::State& state) {
  platform::testing::ensureApplication();
  QTemporaryDir dir;
  const std::string mp3 = bench::makeToneMp3(state, dir);
  if (mp3.empty()) return;
  // A 60 s burst on connect gives the skips room in both directions.
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), TestMedia::kBitRate,
                                               static_cast<std::size_t>(60 * kBytesPerSecond));

  for (auto _ : state) {
    bench::PlayerServices services;
    driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString()));

    const driftdial::Channel channel{"se_loopback", "Loopback", radio.streamUrl(), "national", false, {}};
    const driftdial::Country country{"SE", "🇸🇪", "Loopback Radio", {}};
    const auto started = Clock::now();
    player.play(channel, country);
    bench::runEventLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp));
    const double atStart = residentMegabytes();
    const int descriptorsAtStart = openDescriptors();

    // Halfway too, to tell a steady growth from one that settles.
    bench::runEventLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(kListen / 2));
    const double halfway = residentMegabytes();
    bench::runEventLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(kListen / 2));
    const double afterListening = residentMegabytes();

    int landed = 0;
    for (int n = 0; n < kSkips; ++n) {
      const double before = player.player() ? player.player()->currentTime() : 0.0;
      const double by = n % 2 == 0 ? -15.0 : 15.0;
      player.skip(by);
      // Counted as landed once the position moved most of the way.
      if (platform::testing::waitUntil(
              [&] { return player.player() && std::abs(player.player()->currentTime() - (before + by)) < 5.0; },
              std::chrono::seconds(5)))
        ++landed;
      bench::runEventLoopFor(std::chrono::milliseconds(20));
    }
    bench::runEventLoopFor(std::chrono::seconds(2));
    const double afterSkips = residentMegabytes();

    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    state.counters["rss_start_MB"] = atStart;
    state.counters["rss_after_10min_MB"] = afterListening;
    state.counters["growth_10min_MB"] = afterListening - atStart;
    state.counters["growth_last_5min_MB"] = afterListening - halfway;
    state.counters["rss_after_skips_MB"] = afterSkips;
    state.counters["growth_skips_MB"] = afterSkips - afterListening;
    state.counters["skips_landed"] = landed;
    state.counters["fd_growth"] = openDescriptors() - descriptorsAtStart;
  }
}

}  // namespace

BENCHMARK(BM_PlaybackResidentMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
