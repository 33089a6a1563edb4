// The weight of the real program in the tray, under the test sandbox (Xvfb,
// trayer, session bus) with the loopback channel list and a 128 kb/s stream
// sent at its own pace:
//   DRIFTDIAL_SOUND_SERVER=1 scripts/test --exec bench/bench_lightness (a path in the build tree)
// (a) StartUp: exec → the tray icon docked in the tray host and painted (the
//     reported time) and exec → the MPRIS name on the session bus (counter
//     mpris_s); 10 starts, read the medians.
// (b) Memory: resident memory idle, and after the panel was opened once by a
//     click on the tray icon (XTest) and closed again; wake-ups (context
//     switches of every thread) a second while idle, before and after.
// (b') PanelIcons: the same with a logo (300 x 300 PNG) for every channel on
//     a loopback server, decoded in the picture decoder process when the
//     panel opens, clicked once the program is at rest (no CPU for half a
//     second, no decoder): the most resident memory of the program and its decoder
//     while the panel is open (rss_icons_MiB, sampled every 50 ms for 2 s),
//     the CPU they used for it (cpu_icons_s), how long after the click the
//     decoder left (decoder_gone_s) and the memory after (rss_after_MiB).
// (c) Playing: the last channel resumed at launch, played through the real
//     sound server (PulseAudio null sink): CPU of one core and wake-ups a
//     second over 60 s, resident memory after them, and how many sound-server
//     streams the play made.
// (d) PanelAndPlay: a click on the tray icon → the panel mapped and painted
//     (the reported time), then a click on the home country's first channel →
//     its first sound at the sound server's monitor (counter audible_s); each
//     in a fresh program, so the panel shows for the first time; 5 starts.
// DRIFTDIAL_BINARY=<path> measures another build of the program.
// Memory, CPU and wake-ups are those of the program and the processes it
// started (its picture decoder) together.
// Targets: exec → tray ≤ 0.13 s, idle ≤ 40 MiB, after the panel ≤ 48 MiB
// (GStreamer, made ready at launch so that a first pick never waits for it on
// the event loop, holds some 3 MiB of both), playing ≤ 56 MiB, CPU ≤ 1.5 %.
// The per-thread wake-ups and the resident memory by mapping of (b) and (c)
// go to stderr. The machine's load
// average at each run is the counter load1: compare figures of one load only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "RealProgram.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"

namespace {

using realprogram::application;
using realprogram::Clock;
using realprogram::Display;
using realprogram::loadAverage;
using realprogram::mprisNameOwned;
using realprogram::playbackStatus;
using realprogram::Program;
using realprogram::Radio;
using realprogram::readFile;
using realprogram::seconds;
using realprogram::spawn;
using realprogram::stop;
using realprogram::waitFor;
using realprogram::waitForTrayIcon;
using namespace std::chrono_literals;

// Wake-ups a second over `window`, per thread to stderr; and the CPU share of one core.
struct Activity {
  double wakeupsPerSecond = 0;
  double cpuPercent = 0;
};

Activity measureActivity(const Program& program, Clock::duration window, const char* label) {
  const auto before = program.switchesByThread();
  const long ticksBefore = program.cpuTicks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(window);
  const double elapsed = seconds(Clock::now() - start);
  const long ticks = program.cpuTicks() - ticksBefore;
  const auto after = program.switchesByThread();
  Activity activity;
  std::cerr << label << ": wake-ups a second by thread\n";
  for (const auto& [thread, count] : after) {
    const auto earlier = before.find(thread);
    const long delta = count - (earlier != before.end() ? earlier->second : 0);
    activity.wakeupsPerSecond += static_cast<double>(delta) / elapsed;
    if (delta > 0) std::cerr << "  " << thread << ": " << static_cast<double>(delta) / elapsed << "\n";
  }
  activity.cpuPercent = 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
  return activity;
}

const std::string kFreshUser = R"({"homeCountry": "SE"})";
const std::string kResumingUser =
    R"({"homeCountry": "SE", "resumeLastChannel": true, "lastChannelId": "se_p1", "lastCountryCode": "SE"})";

void BM_StartUp(benchmark::State& state) {
  application();
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kFreshUser);
    std::optional<double> tray;
    std::optional<double> mpris;
    const bool both = waitFor([&] {
      if (!tray && display.trayIcon(program.pid)) tray = seconds(Clock::now() - program.started);
      if (!mpris && mprisNameOwned()) mpris = seconds(Clock::now() - program.started);
      return tray && mpris;
    });
    if (!both) return state.SkipWithError("no tray icon or MPRIS name within 30 s");
    state.SetIterationTime(*tray);
    state.counters["mpris_s"] = *mpris;
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10);

// Every channel's logo: one 300 x 300 PNG, whatever the path.
platform::testing::LoopbackHttpServer& logoServer() {
  static const std::string logo = [] {
    QImage image(300, 300, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 300, 300);
    gradient.setColorAt(0, QColor(20, 60, 140));
    gradient.setColorAt(1, QColor(230, 120, 40));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }();
  static platform::testing::LoopbackHttpServer server(
      [](platform::testing::LoopbackHttpServer::Connection& connection) {
        platform::testing::LoopbackHttpServer::respond(connection, 200, "image/png", logo);
      });
  return server;
}

void BM_Memory(benchmark::State& state) {
  application();
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kFreshUser);
    const std::optional<Window> icon = waitForTrayIcon(display, program);
    if (!icon) return state.SkipWithError("no tray icon within 30 s");
    std::this_thread::sleep_for(5s);  // what the desktop holds once it settled
    state.counters["rss_idle_MiB"] = program.residentMiB();
    program.printResidentByMapping("idle");
    state.counters["wakeups_idle_per_s"] = measureActivity(program, 10s, "idle").wakeupsPerSecond;

    display.click(*icon);
    if (!waitFor([&] { return display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not open on a click");
    std::this_thread::sleep_for(1s);
    display.clickAt(10, 700);  // elsewhere: the popup closes
    if (!waitFor([&] { return !display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not close");
    std::this_thread::sleep_for(3s);
    state.counters["rss_panel_MiB"] = program.residentMiB();
    program.printResidentByMapping("after the panel");
    const Activity after = measureActivity(program, 10s, "idle after the panel");
    state.counters["wakeups_after_panel_per_s"] = after.wakeupsPerSecond;
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_Memory)->Unit(benchmark::kSecond)->Iterations(1);

// Until the program uses no CPU for half a second (the kernel counts it in
// ticks of 10 ms) and has no picture decoder; false past the deadline.
bool waitUntilIdle(const Program& program) {
  long ticks = program.cpuTicks();
  auto since = Clock::now();
  return waitFor([&] {
    if (const long now = program.cpuTicks(); now != ticks) {
      ticks = now;
      since = Clock::now();
    }
    return Clock::now() - since >= 500ms && program.processes().size() == 1;
  });
}

void BM_PanelIcons(benchmark::State& state) {
  application();
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kFreshUser, logoServer().url(""));
    const std::optional<Window> icon = waitForTrayIcon(display, program);
    if (!icon) return state.SkipWithError("no tray icon within 30 s");
    // Its start-up work done, so that the CPU counted is the icons'.
    if (!waitUntilIdle(program)) return state.SkipWithError("the program did not come to rest within 30 s");
    const long ticksBefore = program.cpuTicks();
    const auto clicked = Clock::now();
    display.click(*icon);
    if (!waitFor([&] { return display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not open on a click");
    double most = 0;
    std::size_t processes = 0;
    for (const auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
      most = std::max(most, program.residentMiB());
      processes = std::max(processes, program.processes().size());
    }
    program.printResidentByMapping("the panel open with its icons");
    display.clickAt(10, 700);
    if (!waitFor([&] { return !display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not close");
    if (!waitFor([&] { return program.processes().size() == 1; }))
      return state.SkipWithError("the decoder did not leave within 30 s");
    state.counters["decoder_gone_s"] = seconds(Clock::now() - clicked);
    state.counters["cpu_icons_s"] = double(program.cpuTicks() - ticksBefore) / double(::sysconf(_SC_CLK_TCK));
    state.counters["rss_icons_MiB"] = most;
    state.counters["processes_with_icons"] = double(processes);
    state.counters["rss_after_MiB"] = program.residentMiB();
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_PanelIcons)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Playing(benchmark::State& state) {
  application();
  if (std::getenv("PULSE_SERVER") == nullptr)
    return state.SkipWithError("no sound server: run it with DRIFTDIAL_SOUND_SERVER=1");
  for (auto _ : state) {
    // Every stream the sound server is asked to make, while the program runs.
    const std::string events = (Radio::shared().work / "pulse-events.log").string();
    const pid_t subscribe = spawn({"/usr/bin/stdbuf", "-oL", "/usr/bin/pactl", "subscribe"}, {}, events);
    std::this_thread::sleep_for(500ms);
    {
      Program program(kResumingUser);
      const auto streamsMade = [&events] {
        std::istringstream log(readFile(events));
        int streams = 0;
        for (std::string line; std::getline(log, line);) {
          if (line.find("'new' on sink-input") != std::string::npos) ++streams;
        }
        return streams;
      };
      if (!waitFor([&] { return playbackStatus() == QStringLiteral("Playing") && streamsMade() > 0; })) {
        std::cerr << readFile(Radio::shared().work / "driftdial.log");
        stop(subscribe);
        return state.SkipWithError("the resumed channel never reached the sound server");
      }
      std::this_thread::sleep_for(5s);
      const Activity playing = measureActivity(program, 60s, "playing");
      state.counters["cpu_percent"] = playing.cpuPercent;
      state.counters["wakeups_per_s"] = playing.wakeupsPerSecond;
      state.counters["rss_playing_MiB"] = program.residentMiB();
      program.printResidentByMapping("playing");
      state.counters["sound_streams_made"] = streamsMade();
    }
    stop(subscribe);
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_Playing)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

namespace {

// The first sound the monitor hears after arm(), to the sample.
class FirstSound {
 public:
  explicit FirstSound(const std::string& source)
      : monitor_(source, [this](const std::int16_t* frames, std::size_t count, Clock::time_point arrived) {
          std::lock_guard lock(mutex_);
          if (!armed_ || heard_) return;
          for (std::size_t i = 0; i < count; ++i) {
            if (std::abs(static_cast<int>(frames[i])) <= kSilence) continue;
            // The last frame of the fragment arrived now; this one that much earlier.
            const auto before =
                std::chrono::duration<double>(static_cast<double>(count - i) / platform::testing::SoundMonitor::kRate);
            heard_ = arrived - std::chrono::duration_cast<Clock::duration>(before);
            return;
          }
        }) {}

  bool running() const { return monitor_.running(); }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    heard_.reset();
  }
  std::optional<Clock::time_point> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  static constexpr int kSilence = 64;
  mutable std::mutex mutex_;
  bool armed_ = false;
  std::optional<Clock::time_point> heard_;
  platform::testing::SoundMonitor monitor_;  // last: its thread stops before the fields it writes go
};

void BM_PanelAndPlay(benchmark::State& state) {
  application();
  const char* source = std::getenv("DRIFTDIAL_MONITOR_SOURCE");
  if (std::getenv("PULSE_SERVER") == nullptr || source == nullptr)
    return state.SkipWithError("no sound server: run it with DRIFTDIAL_SOUND_SERVER=1");
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  FirstSound sound(source);
  if (!sound.running()) return state.SkipWithError("the sound server's monitor cannot be recorded");
  for (auto _ : state) {
    // Past the welcome, whose note would move the rows down.
    Program program(R"({"homeCountry": "SE", "hasSeenWelcome": true})");
    const std::optional<Window> icon = waitForTrayIcon(display, program);
    if (!icon) return state.SkipWithError("no tray icon within 30 s");
    std::this_thread::sleep_for(2s);  // the listener's first look comes a moment after the launch
    const auto clicked = Clock::now();
    display.click(*icon);
    std::optional<Window> panel;
    if (!waitFor([&] { return (panel = display.panel(program.pid)).has_value() && display.painted(*panel); }))
      return state.SkipWithError("the panel did not show on a click");
    state.SetIterationTime(seconds(Clock::now() - clicked));

    std::this_thread::sleep_for(1s);  // the listener finds the channel
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display.x, *panel, DefaultRootWindow(display.x), 0, 0, &x, &y, &child);
    sound.arm();
    const auto picked = Clock::now();
    // The home country's first channel: the row under its header, below the search field.
    display.clickAt(x + 100, y + 44 + 28 + 12);
    if (!waitFor([&] { return sound.heard().has_value(); })) {
      std::cerr << readFile(Radio::shared().work / "driftdial.log");
      return state.SkipWithError("the picked channel was not heard within 30 s");
    }
    state.counters["audible_s"] = seconds(*sound.heard() - picked);
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_PanelAndPlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
