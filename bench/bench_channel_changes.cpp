// Memory over many channel changes in the real program, its panel built as a
// listener's is (opened once by a click on the tray icon and closed), each
// change made as a listener makes it: a hot key (Control+Alt+1 and +2 in
// turn), waited for until the desktop's media controls name the new channel.
// Runs under the test sandbox with the loopback channel list and stream,
// played through the sound server:
//   DRIFTDIAL_SOUND_SERVER=1 scripts/test --exec bench/bench_channel_changes (a path in the build tree)
// It needs the sound server, the output a listener's program plays through.
// Counters: anonymous and resident memory after the first 20 changes and after
// 500, and the anonymous growth between them (the anonymous memory every 100
// changes goes to stderr). Target: growth ≤ 1 MiB (a change's work must not
// pile up).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "RealProgram.hpp"

namespace {

using realprogram::application;
using realprogram::Display;
using realprogram::loadAverage;
using realprogram::playbackStatus;
using realprogram::playingTitle;
using realprogram::Program;
using realprogram::Radio;
using realprogram::readFile;
using realprogram::waitFor;
using realprogram::waitForTrayIcon;

constexpr int kSettleChanges = 20;
constexpr int kChanges = 500;
constexpr double kTargetGrowthMiB = 1.0;

// Slots 1 and 2 hold P1 and P2; the changes play one, then the other.
const std::string kHotKeyUser =
    R"({"homeCountry": "SE", "hasSeenWelcome": true, "hotkeyChannels": ["se_p1", "se_p2", "", "", ""]})";

void BM_ChannelChanges(benchmark::State& state) {
  application();
  if (std::getenv("PULSE_SERVER") == nullptr)
    return state.SkipWithError("no sound server: run it with DRIFTDIAL_SOUND_SERVER=1");
  Display display;
  if (display.x == nullptr) return state.SkipWithError("no X display: run it through scripts/test --exec");
  for (auto _ : state) {
    Program program(kHotKeyUser);
    const std::optional<Window> icon = waitForTrayIcon(display, program);
    if (!icon) return state.SkipWithError("no tray icon within 30 s");
    display.click(*icon);
    if (!waitFor([&] { return display.panel(program.pid).has_value(); }))
      return state.SkipWithError("the panel did not open on a click");
    // A click elsewhere closes the popup, once it has taken the pointer.
    const auto closed = [&] {
      display.clickAt(10, 700);
      return waitFor([&] { return !display.panel(program.pid).has_value(); }, std::chrono::seconds(1));
    };
    if (!waitFor(closed)) return state.SkipWithError("the panel did not close");

    const auto change = [&](int index) {
      const bool first = index % 2 == 0;
      display.pressCombination({XK_Control_L, XK_Alt_L, static_cast<KeySym>(first ? XK_1 : XK_2)});
      const QString title = first ? QStringLiteral("P1") : QStringLiteral("P2");
      return waitFor([&] { return playingTitle() == title && playbackStatus() == QStringLiteral("Playing"); });
    };
    double anonymousAfterSettle = 0;
    for (int i = 0; i < kChanges; ++i) {
      if (!change(i)) {
        std::cerr << readFile(Radio::shared().work / "driftdial.log");
        return state.SkipWithError(("change " + std::to_string(i + 1) + " was not heard within 30 s").c_str());
      }
      if ((i + 1) % 100 == 0)
        std::cerr << "after " << i + 1 << " changes: anonymous " << program.anonymousMiB() << " MiB\n";
      if (i + 1 == kSettleChanges) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        anonymousAfterSettle = program.anonymousMiB();
        state.counters["anon_after_20_MiB"] = anonymousAfterSettle;
        state.counters["rss_after_20_MiB"] = program.residentMiB();
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double anonymousAfterAll = program.anonymousMiB();
    state.counters["anon_after_500_MiB"] = anonymousAfterAll;
    state.counters["rss_after_500_MiB"] = program.residentMiB();
    state.counters["anon_growth_MiB"] = anonymousAfterAll - anonymousAfterSettle;
    program.printResidentByMapping("after 500 changes");
    if (anonymousAfterAll - anonymousAfterSettle > kTargetGrowthMiB)
      std::cerr << "over target: anonymous memory grew " << anonymousAfterAll - anonymousAfterSettle
                << " MiB from change 20 to 500 (at most " << kTargetGrowthMiB << ")\n";
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_ChannelChanges)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
