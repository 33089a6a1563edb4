// How long the real program leaves the desktop unanswered around its first
// channel pick, with GStreamer's registry cache empty (a new home: the first
// start builds the plugin registry) and warm (the same registry, built), under
// the test sandbox with the loopback channel list and stream, played through
// the sound server:
//   DRIFTDIAL_SOUND_SERVER=1 scripts/test --exec bench/bench_first_pick (a path in the build tree)
// The program starts as a new listener's does; as soon as its media controls
// are on the session bus the desktop picks a channel (a double press of Play:
// a channel of the list), and then asks its MPRIS PlaybackStatus, question
// after question, until it says Playing. The program answers only from its
// event loop, so the longest reply is the longest the loop was held (to
// within one question's round trip) from the pick, a moment after the launch
// (with an empty cache, while the registry is still being built), until the
// channel plays: the reported time, in ms. Counters: playing_s (the pick →
// Playing), registry_s (the launch → the registry file written; cold only),
// load1. The warm runs use the registry the cold ones built (built first when
// there is none).
// DRIFTDIAL_BINARY=<path> measures another build of the program.
// Target: the longest reply ≤ 0.25 s cold and warm on a quiet machine (the
// desktop's controls and the panel answer within a glance), and no more than
// a warm pick's under load.
#include <benchmark/benchmark.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "RealProgram.hpp"

namespace {

using realprogram::application;
using realprogram::Clock;
using realprogram::kMprisName;
using realprogram::loadAverage;
using realprogram::mprisNameOwned;
using realprogram::Program;
using realprogram::Radio;
using realprogram::readFile;
using realprogram::seconds;
using realprogram::waitFor;
namespace fs = std::filesystem;

constexpr int kQuestionTimeoutMs = 180'000;
const std::string kNewListener = R"({"homeCountry": "SE", "hasSeenWelcome": true})";

// The program's PlaybackStatus and how long the answer took; empty when none came.
std::optional<QString> playbackStatus(double* tookMs) {
  QDBusMessage get =
      QDBusMessage::createMethodCall(kMprisName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
  QElapsedTimer timer;
  timer.start();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kQuestionTimeoutMs);
  *tookMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front().value<QDBusVariant>().variant().toString();
}

void BM_FirstPick(benchmark::State& state) {
  application();
  if (std::getenv("PULSE_SERVER") == nullptr)
    return state.SkipWithError("no sound server: run it with DRIFTDIAL_SOUND_SERVER=1");
  const bool warm = state.range(0) != 0;
  state.SetLabel(warm ? "warm registry" : "empty registry cache");
  const fs::path registry = Radio::shared().work / "gstreamer-registry.bin";
  if (warm && !fs::exists(registry)) {
    const pid_t inspect =
        realprogram::spawn({"/usr/bin/gst-inspect-1.0", "playbin"}, {"GST_REGISTRY=" + registry.string()});
    int status = 0;
    if (inspect > 0) ::waitpid(inspect, &status, 0);
  }
  for (auto _ : state) {
    if (!warm) fs::remove(registry);
    Program program(kNewListener, {}, {"GST_REGISTRY=" + registry.string()});
    if (!waitFor([] { return mprisNameOwned(); }, std::chrono::seconds(60)))
      return state.SkipWithError("no MPRIS name within 60 s");
    const QDBusMessage play =
        QDBusMessage::createMethodCall(kMprisName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play"));
    QDBusConnection::sessionBus().asyncCall(play);
    QDBusConnection::sessionBus().asyncCall(play);
    const auto picked = Clock::now();
    double longestMs = 0;
    std::optional<double> registryBuilt;
    for (;;) {
      double tookMs = 0;
      const std::optional<QString> status = playbackStatus(&tookMs);
      longestMs = std::max(longestMs, tookMs);
      if (!registryBuilt && fs::exists(registry)) registryBuilt = seconds(Clock::now() - program.started);
      if (!status) {
        std::cerr << readFile(Radio::shared().work / "driftdial.log");
        return state.SkipWithError("no answer to the desktop within 180 s");
      }
      if (*status == QStringLiteral("Playing")) break;
      if (Clock::now() - picked > std::chrono::seconds(180)) {
        std::cerr << readFile(Radio::shared().work / "driftdial.log");
        return state.SkipWithError("the picked channel did not play within 180 s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.SetIterationTime(longestMs / 1e3);
    state.counters["playing_s"] = seconds(Clock::now() - picked);
    if (!warm && registryBuilt) state.counters["registry_s"] = *registryBuilt;
    state.counters["load1"] = loadAverage();
  }
}
BENCHMARK(BM_FirstPick)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
