// The time-shift buffer over a long listen, through the real sound server:
//   BM_ListeningAnonymousMemory  anonymous memory (RssAnon) over 30 minutes of
//       a paced 128 kb/s stream; slope over the last 20 minutes (target
//       <= 0.5 MB/h), and the share of a core the process used meanwhile.
//       DRIFTDIAL_BENCH_LISTEN_MINUTES shortens it.
//   BM_ChannelChangeMemory  anonymous memory after 1,000 channel changes
//       between two loopback stations (target <= 2 MB above the start, taken
//       after 20 changes of warm-up).
//   BM_SkipBackAfterCutBack  a listener paused until the buffer was cut back
//       twice past the paused position resumes and skips back: seconds from the
//       skip to the first sound of the second it should land on (target
//       <= 0.5 s). The stream's pitch encodes its own second (TestMedia).
//
//   DRIFTDIAL_SOUND_SERVER=1 DRIFTDIAL_SKIP_FUZZ=1 scripts/test --exec build/bench/bench_timeshift
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "PlayerBench.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::TestMedia;
// Bytes of the test stream per second of audio. It sizes the connect bursts, the buffer limits and
// the loop length of the seconds stream below.
constexpr double kBytesPerSecond = TestMedia::kBitRate / 8.0;

// Scans /proc/self/status for the RssAnon line, whose value is in kB, and divides by 1024. For
// example, "RssAnon:   51200 kB" gives 50.0, since stod skips the leading blanks and stops at "
// kB". A missing line gives 0.
double anonymousMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:")) return std::stod(line.substr(8)) / 1024.0;
  return 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time the process has used, in seconds.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // tv_usec is in microseconds, so 2 s and 500000 µs make 2.5 s. Only differences of this sum are
  // used.
  const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// An unset or empty variable gives the fallback. Text atoi cannot read, such as "abc", gives 0,
// not the fallback.
int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// One country shared by every benchmark. The channels differ only by id and by the loopback server
// they point at.
const driftdial::Country kCountry{"SE", "🇸🇪", "Loopback Radio", {}};
driftdial::Channel channel(const std::string& id, const platform::testing::LoopbackRadioServer& radio) {
  return driftdial::Channel{id, "Loopback " + id, radio.streamUrl(), "national", false, {}};
}

// The allocator's view: bytes in use, and bytes it holds free (all arenas).
std::pair<double, double> heapMegabytes() {
  // uordblks counts bytes in use in the arenas and hblkhd counts bytes in separately mapped
  // blocks; together they make the first value. fordblks counts free bytes the allocator still
  // holds. Dividing by 1048576 turns bytes into MiB.
  const struct mallinfo2 info = mallinfo2();
  return {static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0, static_cast<double>(info.fordblks) / 1048576.0};
}

// Same scan as anonymousMegabytes, for the Threads line. A missing line gives 0.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return 0;
}

// Least-squares slope of (minutes, MB) pairs, in MB per hour.
double slopePerHour(const std::vector<std::pair<double, double>>& points) {
  // Slope = (n·Σxy − Σx·Σy) / (n·Σx² − (Σx)²), which is MB per minute because x is in minutes;
  // then ×60. For example, (0,100) and (1,101) give (202−201)/(2−1) = 1 MB/min, which is 60 MB/h.
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60.0;
}

void BM_ListeningAnonymousMemory(benchmark::State& state) {
  platform::testing::ensureApplication();
  QTemporaryDir dir;
  const std::string mp3 = bench::makeToneMp3(state, dir);
  if (mp3.empty()) return;
  // Ten seconds of audio go out at once on connect, then the stream is paced at the bit rate.
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), TestMedia::kBitRate,
                                               static_cast<std::size_t>(10 * kBytesPerSecond));
  const int minutes = envInt("DRIFTDIAL_BENCH_LISTEN_MINUTES", 30);
  for (auto _ : state) {
    bench::PlayerServices services;
    // As in the slow-sender bench, an empty sink name plays through the sound server.
    services.audioSink.clear();
    driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString()));
    const auto started = Clock::now();
    const double cpuAtStart = cpuSeconds();
    player.play(channel("se_listen", radio), kCountry);
    std::vector<std::pair<double, double>> samples;
    // One sample every 10 s of event loop, so 30 minutes make about 180 samples. The last sample
    // can fall up to 10 s past the limit.
    while (Clock::now() - started < std::chrono::minutes(minutes)) {
      bench::runEventLoopFor(std::chrono::seconds(10));
      samples.emplace_back(seconds(Clock::now() - started) / 60.0, anonymousMegabytes());
    }
    // The last two thirds: past the start-up, where a leak is a straight line.
    const std::vector<std::pair<double, double>> tail(samples.begin() + static_cast<long>(samples.size() / 3),
                                                      samples.end());
    state.SetIterationTime(seconds(Clock::now() - started));
    state.counters["minutes"] = minutes;
    state.counters["anon_start_MB"] = samples.empty() ? 0 : samples.front().second;
    state.counters["anon_end_MB"] = samples.empty() ? 0 : samples.back().second;
    state.counters["slope_last_two_thirds_MB_per_h"] = slopePerHour(tail);
    // -1 marks that the player had no media player at the end.
    state.counters["position_s"] = player.player() ? player.player()->currentTime() : -1;
    // CPU seconds over wall seconds. For example, 90 s of CPU in 1800 s is 5 % of one core.
    state.counters["cpu_percent_of_a_core"] = (cpuSeconds() - cpuAtStart) / seconds(Clock::now() - started) * 100.0;
  }
}

void BM_ChannelChangeMemory(benchmark::State& state) {
  platform::testing::ensureApplication();
  QTemporaryDir dir;
  const std::string mp3 = bench::makeToneMp3(state, dir);
  if (mp3.empty()) return;
  const std::string frames = TestMedia::readFile(mp3);
  // Two seconds of audio on connect, so each change can be heard quickly.
  const auto burst = static_cast<std::size_t>(2 * kBytesPerSecond);
  platform::testing::LoopbackRadioServer first(frames, TestMedia::kBitRate, burst);
  platform::testing::LoopbackRadioServer second(frames, TestMedia::kBitRate, burst);
  const int changes = envInt("DRIFTDIAL_BENCH_CHANNEL_CHANGES", 1000);
  constexpr int kWarmUp = 20;
  for (auto _ : state) {
    bench::PlayerServices services;
    services.audioSink.clear();
    bool heard = false;
    // Each media player the player makes flags heard on its first audio. The flag is cleared
    // before every play.
    driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString(), [&](platform::GstMediaPlayer& made) {
      made.onFirstAudio = [&](auto) { heard = true; };
    }));
    const auto started = Clock::now();
    double atStart = 0;
    std::pair<double, double> heapAtStart;
    int threadsAtStart = 0;
    int silent = 0;
    // The baseline is taken at n == 20, after a 2 s settle, so whatever the first 20 changes
    // allocate stays out of the growth.
    for (int n = 0; n < kWarmUp + changes; ++n) {
      if (n == kWarmUp) {
        bench::runEventLoopFor(std::chrono::seconds(2));
        atStart = anonymousMegabytes();
        heapAtStart = heapMegabytes();
        threadsAtStart = threadCount();
      }
      heard = false;
      // Even n plays the first server and odd n the second, so every play is a real station
      // change.
      player.play(channel(n % 2 == 0 ? "se_first" : "se_second", n % 2 == 0 ? first : second), kCountry);
      // A change with no audio within 10 s is counted, and the loop goes on.
      if (!platform::testing::waitUntil([&] { return heard; }, std::chrono::seconds(10))) ++silent;
    }
    bench::runEventLoopFor(std::chrono::seconds(2));
    const double atEnd = anonymousMegabytes();
    state.SetIterationTime(seconds(Clock::now() - started));
    state.counters["anon_start_MB"] = atStart;
    state.counters["anon_end_MB"] = atEnd;
    state.counters["growth_MB"] = atEnd - atStart;
    // Growth per change. For example, 2 MB over 1000 changes is 2.048 kB.
    state.counters["per_change_kB"] = (atEnd - atStart) * 1024.0 / changes;
    state.counters["silent_changes"] = silent;
    const auto heap = heapMegabytes();
    state.counters["heap_in_use_growth_MB"] = heap.first - heapAtStart.first;
    state.counters["heap_held_free_growth_MB"] = heap.second - heapAtStart.second;
    state.counters["thread_growth"] = threadCount() - threadsAtStart;
  }
}

// A failed stat gives 0. Replacing the buffer file by a rename gives a new inode, which is how a
// cut-back is seen.
ino_t inodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void BM_SkipBackAfterCutBack(benchmark::State& state) {
  platform::testing::ensureApplication();
  const std::string source = bench::monitorSource(state);
  if (source.empty()) return;
  QTemporaryDir dir;
  const std::string mp3 = dir.filePath(QStringLiteral("seconds.mp3")).toStdString();
  if (!TestMedia::makeSecondsMp3(mp3, 150)) {
    state.SkipWithError("gst-launch-1.0 could not make the test stream");
    return;
  }
  const std::string frames = TestMedia::readFile(mp3);
  // Loop length in seconds. toneSecond maps stream time onto the tone's own second: with a 150 s
  // loop, 163.4 gives 13.
  const double loop = static_cast<double>(frames.size()) / kBytesPerSecond;  // CBR: the bit rate is exact
  const auto toneSecond = [&](double streamTime) { return static_cast<int>(std::fmod(streamTime, loop)); };
  // Four times the bit rate: the recording outruns a paused listener quickly.
  platform::testing::LoopbackRadioServer radio(frames, 4 * TestMedia::kBitRate);
  // Records which tone second is heard on the sink's monitor, and when.
  platform::testing::HeardSeconds listener(source);
  constexpr int kSkips = 5;
  for (auto _ : state) {
    bench::PlayerServices services;
    services.audioSink.clear();
    // Keep 20 s, cut back once more than 40 s were written.
    const driftdial::StreamBuffer::Limits limits{static_cast<std::int64_t>(20 * kBytesPerSecond),
                                                 static_cast<std::int64_t>(40 * kBytesPerSecond), 65'536};
    // These limits replace the player's default buffer limits, so the cut-backs come quickly.
    driftdial::AudioPlayer player(services.dependencies(dir.path().toStdString(), {}, limits));
    const auto now = [&] { return player.player() ? player.player()->currentTime() : 0.0; };
    // The start of the last seekable range is the oldest position still kept. It is 0 when there
    // is no player or no range.
    const auto windowStart = [&] {
      const auto ranges =
          player.player() ? player.player()->seekableTimeRanges() : decltype(player.player()->seekableTimeRanges()){};
      return ranges.empty() ? 0.0 : ranges.back().start;
    };
    const auto started = Clock::now();
    player.play(channel("se_seconds", radio), kCountry);
    // Plays more than 2 s (waiting up to 20 s) before pausing, so there is a paused position to
    // fall behind.
    platform::testing::waitUntil([&] { return now() > 2.0; }, std::chrono::seconds(20));
    player.pause();
    const double pausedAt = now();
    // Two cut-backs (the file renamed over twice) past the paused position.
    ino_t inode = inodeOf(player.streamBuffer()->filePath());
    int cutBacks = 0;
    // Polls until two inode changes are seen and the kept window starts more than 5 s past the
    // paused position, so that position is gone. It gives up after 90 s, and that outcome is not
    // checked.
    platform::testing::waitUntil(
        [&] {
          const ino_t seen = inodeOf(player.streamBuffer()->filePath());
          if (seen != 0 && seen != inode) {
            inode = seen;
            ++cutBacks;
          }
          return cutBacks >= 2 && windowStart() > pausedAt + 5.0;
        },
        std::chrono::seconds(90));

    // Taken before resume(), so the wait for sound counts from the request.
    const auto resumedAt = Clock::now();
    const double oldest = windowStart();
    player.resume();
    // Counts as resumed only if the second at the new position is heard within 5 s.
    const bool resumed = platform::testing::waitUntil(
        [&] { return listener.firstSounding(resumedAt, toneSecond(now())).has_value(); }, std::chrono::seconds(5));
    std::vector<double> latencies;
    int lost = 0;
    for (int n = 0; n < kSkips; ++n) {
      bench::runEventLoopFor(std::chrono::seconds(3));
      const double before = now();
      // The target is clamped to the oldest kept position. For example, before = 60 and window
      // start = 50 give target 50 and expect toneSecond(50).
      const double target = std::max(before - 15.0, windowStart());
      const int expected = toneSecond(target);
      const auto skippedAt = Clock::now();
      player.skip(-15.0);
      std::optional<platform::testing::HeardSeconds::Block> heard;
      platform::testing::waitUntil(
          [&] {
            heard = listener.firstSounding(skippedAt, expected);
            return heard.has_value();
          },
          std::chrono::seconds(5));
      // Latency runs to the first loud sound of the expected second. A wrong or silent second
      // within 5 s counts as lost.
      if (heard)
        latencies.push_back(seconds(heard->firstLoud - skippedAt));
      else
        ++lost;
    }
    // Sorted for the median and the maximum. With five latencies the median is index 2; with an
    // even count, index size/2 is the upper middle.
    std::sort(latencies.begin(), latencies.end());
    state.SetIterationTime(seconds(Clock::now() - started));
    state.counters["paused_at_s"] = pausedAt;
    state.counters["oldest_kept_on_resume_s"] = oldest;
    state.counters["sound_after_resume"] = resumed ? 1 : 0;
    state.counters["skips_silent_or_wrong_second"] = lost;
    state.counters["skip_to_sound_median_s"] = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    state.counters["skip_to_sound_max_s"] = latencies.empty() ? -1 : latencies.back();
    state.counters["position_after_s"] = now();
  }
}

}  // namespace

// Each benchmark runs once, reports its own measured time in seconds, and runs in the order
// registered.
BENCHMARK(BM_SkipBackAfterCutBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ChannelChangeMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListeningAnonymousMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
