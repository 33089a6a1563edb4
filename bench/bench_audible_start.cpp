// What a listener hears: plays a paced, burst-free loopback MP3 stream through
// AudioPlayer into a real sound server and listens on the sink's monitor.
// Reports (a) seconds from play() to the first non-silent sample at the
// server, median of 10 starts, and (b) the silences of 20 ms or more inside
// 60 s of playback.
//
// Needs the sandbox's sound server:
//   DRIFTDIAL_SOUND_SERVER=1 DRIFTDIAL_SKIP_FUZZ=1 scripts/test --exec bench/bench_audible_start
// The player uses its ordinary sink (DRIFTDIAL_AUDIO_SINK, else autoaudiosink).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 10;
constexpr auto kStartDeadline = std::chrono::seconds(5);
constexpr auto kListen = std::chrono::seconds(60);
constexpr int kRate = platform::testing::SoundMonitor::kRate;
constexpr int kDropoutFrames = kRate / 50;  // 20 ms
constexpr int kQuietFrames = kRate / 5;     // silence that marks the monitor idle between starts
// The test tone peaks near 26000; anything under this is silence.
constexpr int kSilence = 64;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double medianOf(std::vector<double> values) {
  if (values.empty()) return -1.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void runEventLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// Records the sink's monitor in 10 ms fragments on its own thread and finds, sample by sample,
// the first sound after arm() and every silence of 20 ms or more after it.
class MonitorListener {
 public:
  explicit MonitorListener(const std::string& source)
      : monitor_(source, [this](const std::int16_t* frames, std::size_t count, Clock::time_point arrived) {
          analyse(frames, count, arrived);
        }) {}

  bool running() const { return monitor_.running(); }

  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    firstSound_.reset();
    silentRun_ = 0;
    dropouts_.clear();
  }

  std::optional<Clock::time_point> firstSound() const {
    std::lock_guard lock(mutex_);
    return firstSound_;
  }

  // Silences (in seconds) since the first sound, one still under way included.
  std::vector<double> dropouts() const {
    std::lock_guard lock(mutex_);
    auto all = dropouts_;
    if (silentRun_ >= kDropoutFrames) all.push_back(static_cast<double>(silentRun_) / kRate);
    return all;
  }

  bool quiet() const {
    std::lock_guard lock(mutex_);
    return quietRun_ >= kQuietFrames;
  }

 private:
  void analyse(const std::int16_t* frames, std::size_t count, Clock::time_point arrived) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      const bool loud = std::abs(static_cast<int>(frames[i])) > kSilence;
      quietRun_ = loud ? 0 : quietRun_ + 1;
      if (!armed_) continue;
      if (!firstSound_) {
        if (loud) {
          // The last frame of the buffer arrived now; this one that much earlier.
          const auto before = std::chrono::duration<double>(static_cast<double>(count - i) / kRate);
          firstSound_ = arrived - std::chrono::duration_cast<Clock::duration>(before);
        }
        continue;
      }
      if (!loud) {
        ++silentRun_;
        continue;
      }
      if (silentRun_ >= kDropoutFrames) dropouts_.push_back(static_cast<double>(silentRun_) / kRate);
      silentRun_ = 0;
    }
  }

  mutable std::mutex mutex_;
  bool armed_ = false;
  std::optional<Clock::time_point> firstSound_;
  long silentRun_ = 0;
  long quietRun_ = 0;
  std::vector<double> dropouts_;
  platform::testing::SoundMonitor monitor_;  // last: its thread stops before the state it fills goes
};

// One listener's session: a fresh AudioPlayer on the loopback channel.
struct Session {
  platform::UserDefaults defaults{QString()};
  platform::HttpClient http;
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  std::unique_ptr<driftdial::AudioPlayer> player;
  std::optional<Clock::time_point> firstBuffer;  // the first decoded audio at the pipeline's sink

  explicit Session(const QTemporaryDir& dir) {
    driftdial::AudioPlayer::Dependencies deps;
    deps.makePlayer = [this] {
      auto made = std::make_unique<platform::GstMediaPlayer>();
      made->onFirstAudio = [this](Clock::time_point at) {
        if (!firstBuffer) firstBuffer = at;
      };
      return made;
    };
    deps.makeBuffer = [&dir] {
      return std::make_unique<driftdial::StreamBuffer>(driftdial::StreamBuffer::Limits{}, dir.path().toStdString());
    };
    deps.catalogue = [] { return std::vector<driftdial::Country>{}; };
    deps.defaults = &defaults;
    deps.http = &http;
    deps.nowPlaying = &nowPlaying;
    deps.remoteCommands = &commands;
    deps.now = [] { return Clock::now(); };
    deps.randomIndex = [](std::size_t) { return std::size_t{0}; };
    player = std::make_unique<driftdial::AudioPlayer>(std::move(deps));
  }
};

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<platform::testing::LoopbackRadioServer> radio;
  std::unique_ptr<MonitorListener> monitor;
  std::string error;

  Fixture() {
    platform::testing::ensureApplication();
    gst_init(nullptr, nullptr);
    const char* source = std::getenv("DRIFTDIAL_MONITOR_SOURCE");
    if (source == nullptr || *source == '\0') {
      error = "no sound server: run with DRIFTDIAL_SOUND_SERVER=1 in the test sandbox";
      return;
    }
    // Longer than the listening window: the stream never wraps to its start.
    const std::string mp3 = dir.filePath(QStringLiteral("tone.mp3")).toStdString();
    if (!platform::testing::TestMedia::makeMp3(mp3, 75.0)) {
      error = "gst-launch-1.0 could not make the test stream";
      return;
    }
    radio = std::make_unique<platform::testing::LoopbackRadioServer>(platform::testing::TestMedia::readFile(mp3),
                                                                     platform::testing::TestMedia::kBitRate);
    monitor = std::make_unique<MonitorListener>(source);
    if (!monitor->running()) error = "cannot record the sink's monitor";
  }

  void waitForQuiet() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!monitor->quiet() && Clock::now() < deadline) runEventLoopFor(std::chrono::milliseconds(20));
  }

  static void play(Session& session, const platform::testing::LoopbackRadioServer& radio) {
    const driftdial::Channel channel{"se_loopback", "Loopback", radio.streamUrl(), "national", false, {}};
    const driftdial::Country country{"SE", "🇸🇪", "Loopback Radio", {}};
    session.player->play(channel, country);
  }
};

void BM_AudibleStart(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.error.empty()) {
    state.SkipWithError(fixture.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::vector<double> starts;
    std::vector<double> sinkToSound;
    int silentStarts = 0;
    for (int run = 0; run < kStarts; ++run) {
      fixture.waitForQuiet();
      Session session(fixture.dir);
      fixture.monitor->arm();
      const auto started = Clock::now();
      Fixture::play(session, *fixture.radio);
      while (!fixture.monitor->firstSound() && Clock::now() - started < kStartDeadline)
        runEventLoopFor(std::chrono::milliseconds(5));
      if (const auto heard = fixture.monitor->firstSound()) {
        starts.push_back(seconds(*heard - started));
        if (session.firstBuffer) sinkToSound.push_back(seconds(*heard - *session.firstBuffer));
      } else {
        ++silentStarts;
      }
    }
    std::sort(starts.begin(), starts.end());
    const double median = medianOf(starts);
    state.SetIterationTime(median > 0 ? median : 0.0);
    state.counters["audible_median_s"] = median;
    state.counters["audible_min_s"] = starts.empty() ? -1.0 : starts.front();
    state.counters["audible_max_s"] = starts.empty() ? -1.0 : starts.back();
    state.counters["sink_to_sound_median_s"] = medianOf(sinkToSound);
    state.counters["silent_starts"] = silentStarts;
  }
}

void BM_AudibleDropouts(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.error.empty()) {
    state.SkipWithError(fixture.error.c_str());
    return;
  }
  for (auto _ : state) {
    fixture.waitForQuiet();
    Session session(fixture.dir);
    fixture.monitor->arm();
    const auto started = Clock::now();
    Fixture::play(session, *fixture.radio);
    while (Clock::now() - started < kListen) runEventLoopFor(std::chrono::milliseconds(50));
    const auto dropouts = fixture.monitor->dropouts();
    double silent = 0;
    for (double d : dropouts) silent += d;
    state.SetIterationTime(seconds(Clock::now() - started));
    state.counters["heard"] = fixture.monitor->firstSound() ? 1 : 0;
    state.counters["dropouts"] = static_cast<double>(dropouts.size());
    state.counters["dropout_total_s"] = silent;
    state.counters["longest_dropout_s"] = dropouts.empty() ? 0.0 : *std::max_element(dropouts.begin(), dropouts.end());
  }
}

}  // namespace

BENCHMARK(BM_AudibleStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AudibleDropouts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
