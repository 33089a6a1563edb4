// The panel's speed, under the test sandbox's X display with its tray host:
// (a) rebuildChannelList() with every country of the built-in catalogue
//     expanded and the panel shown, 50 repetitions (read the median);
// (b) from the mouse click on the tray icon (XTest, as a hand would) until the
//     panel's window is mapped and exposed, 20 repetitions;
// (c) an opening of the output menu, wired as the program wires it, with
//     "System default" chosen and the sound on the default output: how long
//     it holds the main thread, and how often it asks the sound server for its
//     outputs (counter looks; one look alone is BM_SoundServerOutputsLook,
//     after the process's first, which loads the device provider).
//     Needs the sandbox's sound server: DRIFTDIAL_SOUND_SERVER=1.
// (d) the settings window's opening over the built-in catalogue, a new window
//     each time, from show() until it is exposed: the longest the main thread
//     held the event loop (its own CPU time between two 1 ms ticks; "gap_ms"
//     is the wall time) and the wall time from show() to exposed. The first
//     repetition is the process's first opening (fonts not yet loaded).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include <QProcess>

#include <memory>

// Qt's `emit` keyword is a macro; the cast package names members so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#pragma pop_macro("emit")
#include "Driftdial/App/AppDelegate.hpp"
#include "Driftdial/Cast/CastExecutor.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "Driftdial/Panel/RadioPanelController.hpp"
#include "Driftdial/Playback/AudioOutputChoice.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/SettingsWindowController.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "EventLoopGap.hpp"
#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/LoginItem/Testing/FakeLoginItem.hpp"
#include "Platform/MediaPlayer/AudioOutputDevices.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/FakeUbiquitousKeyValueStore.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/HotkeyManager.hpp"

// Last: Xlib's macros (None, Bool, Status…) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_panel";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// A panel over the built-in catalogue with fake media players.
struct PanelRig {
  PanelRig()
      : cast(castExecutor.executor(),
             std::make_shared<beamwright::CastDiscovery>(
                 castExecutor.executor(), beamwright::CastDiscovery::Configuration{},
                 std::make_shared<beamwright::testing::FakeDiscoveryBrowser>(castExecutor.executor()))),
        defaults(QString()),
        store(dir.filePath(QStringLiteral("channels.json")), QUrl(), http),
        favorites(cloud, defaults, store),
        player(playerDependencies()) {
    defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("SE"));
    defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
    panel = std::make_unique<driftdial::RadioPanelController>(&tray, player, panelDependencies());
    panel->start();
  }

  // Fake media players, each playing on `playsOn`.
  driftdial::AudioPlayer::Dependencies playerDependencies(std::string playsOn = {}) {
    driftdial::AudioPlayer::Dependencies deps;
    deps.makePlayer = [playsOn] {
      auto made = std::make_unique<platform::FakeMediaPlayer>();
      made->playsOn = playsOn;
      return made;
    };
    deps.makeBuffer = [] { return nullptr; };
    deps.catalogue = [this] { return store.countries(); };
    deps.defaults = &defaults;
    deps.http = &http;
    deps.nowPlaying = &nowPlaying;
    deps.remoteCommands = &commands;
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.randomIndex = [](std::size_t) { return std::size_t{0}; };
    return deps;
  }

  driftdial::RadioPanelController::Dependencies panelDependencies() {
    driftdial::RadioPanelController::Dependencies deps;
    deps.channels = &store;
    deps.favorites = &favorites;
    deps.defaults = &defaults;
    deps.sleepTimer = &sleepTimer;
    deps.cast = [this]() -> driftdial::ChromecastManager& { return cast; };
    deps.makeHotkeyManager = [this] { return std::make_unique<wrenlight::HotkeyManager>(defaults, hotKeys); };
    deps.locale = [] { return driftdial::Locale{"sv", "SE"}; };
    return deps;
  }

  // A cast front end whose discovery finds nothing, on the program's own cast
  // executor: that one outlives every rig, as later benchmarks run the event loop
  // and may still resume a dropped rig's cast tasks.
  driftdial::CastExecutor& castExecutor = driftdial::CastExecutor::shared();
  driftdial::ChromecastManager cast;
  QTemporaryDir dir;
  platform::UserDefaults defaults;
  platform::HttpClient http;
  driftdial::ChannelStore store;
  platform::testing::FakeUbiquitousKeyValueStore cloud;
  driftdial::FavoritesManager favorites;
  driftdial::SleepTimer sleepTimer;
  platform::FakeGlobalHotKeys hotKeys;
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  driftdial::AudioPlayer player;
  QSystemTrayIcon tray;
  std::unique_ptr<driftdial::RadioPanelController> panel;
};

void BM_RebuildChannelListAllExpanded(benchmark::State& state) {
  application();
  PanelRig rig;
  rig.panel->togglePopover();
  for (const auto& country : rig.store.countries()) {
    if (!rig.panel->expandedCountries().count(country.code)) {
      rig.panel->countryHeaderClicked(QString::fromStdString(country.code));
    }
  }
  QCoreApplication::processEvents();
  for (auto _ : state) {
    rig.panel->rebuildChannelList();
    // The rows it replaced go, and the new ones are laid out and painted: all
    // of it is what the listener waits for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    rig.panel->panel()->repaint();
  }
  state.counters["rows"] = static_cast<double>(rig.panel->rows().size());
}
BENCHMARK(BM_RebuildChannelListAllExpanded)
    ->Iterations(1)
    ->Repetitions(50)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

void BM_TrayClickToPanelMapped(benchmark::State& state) {
  application();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    state.SkipWithError("no tray host (run under scripts/test --exec)");
    return;
  }
  PanelRig rig;
  rig.tray.show();
  if (!platform::testing::waitUntil([&] { return !rig.tray.geometry().isEmpty(); })) {
    state.SkipWithError("the tray icon was not embedded");
    return;
  }
  // Let trayer finish embedding the icon (it reparents and moves it after the first report).
  platform::testing::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  Display* display = XOpenDisplay(nullptr);
  const QPoint icon = rig.tray.geometry().center();
  state.counters["icon_x"] = icon.x();
  for (auto _ : state) {
    rig.panel->panel()->hide();
    platform::testing::waitUntil([&] { return rig.panel->panel()->msSinceHidden() > 300; });
    XTestFakeMotionEvent(display, -1, icon.x(), icon.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    QElapsedTimer clock;
    XFlush(display);
    clock.start();
    platform::testing::waitUntil(
        [&] {
          QWindow* window = rig.panel->panel()->windowHandle();
          return window != nullptr && window->isExposed();
        },
        std::chrono::seconds(5));
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!rig.panel->isShown()) {
      state.SkipWithError("the click did not open the panel");
      break;
    }
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_TrayClickToPanelMapped)->Iterations(1)->Repetitions(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// pactl on the sandbox's sound server; false when it fails.
bool pactl(const QStringList& arguments, QString* output = nullptr) {
  QProcess run;
  run.start(QStringLiteral("pactl"), arguments);
  if (!run.waitForFinished(30000) || run.exitCode() != 0) return false;
  if (output != nullptr) *output = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
  return true;
}

// A second output on the sound server for the benchmark's span, as a headset would be.
struct SecondOutput {
  QString module;
  bool added = pactl(
      {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=bench_second")},
      &module);
  ~SecondOutput() {
    if (added) pactl({QStringLiteral("unload-module"), module});
  }
};

void BM_SoundServerOutputsLook(benchmark::State& state) {
  application();
  if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
    state.SkipWithError("needs the sandbox's sound server (DRIFTDIAL_SOUND_SERVER=1)");
    return;
  }
  SecondOutput second;
  // The first look of a process also loads the sound server's device provider.
  QElapsedTimer first;
  first.start();
  std::size_t listed = platform::audioOutputDevices().size();
  state.counters["first_look_ms"] = static_cast<double>(first.nsecsElapsed()) / 1e6;
  for (auto _ : state) listed = platform::audioOutputDevices().size();
  state.counters["outputs"] = static_cast<double>(listed);
}
BENCHMARK(BM_SoundServerOutputsLook)->Iterations(1)->Repetitions(20)->Unit(benchmark::kMillisecond);

void BM_OutputMenuOpening(benchmark::State& state) {
  application();
  if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
    state.SkipWithError("needs the sandbox's sound server (DRIFTDIAL_SOUND_SERVER=1)");
    return;
  }
  SecondOutput second;
  PanelRig rig;
  // The sound plays where "System default" sends it: the server's default output.
  std::string onDefault;
  for (const auto& output : platform::audioOutputDevices())
    if (output.isDefault) onDefault = output.sinkDescription;
  if (onDefault.empty()) {
    state.SkipWithError("the sound server names no default output");
    return;
  }
  driftdial::AudioOutputChoice choice(rig.defaults);
  int looks = 0;
  driftdial::AppDelegate::Dependencies deps;
  deps.makePlayer = [&] { return std::make_unique<driftdial::AudioPlayer>(rig.playerDependencies(onDefault)); };
  deps.makeStatusItem = [] { return std::make_unique<QSystemTrayIcon>(); };
  deps.makePanel = [&](QSystemTrayIcon* tray, driftdial::AudioPlayer& player) {
    return std::make_unique<driftdial::RadioPanelController>(tray, player, rig.panelDependencies());
  };
  deps.channels = &rig.store;
  deps.defaults = &rig.defaults;
  deps.sleepTimer = &rig.sleepTimer;
  deps.outputChoice = &choice;
  deps.listOutputs = [&] {
    ++looks;
    return platform::audioOutputDevices();
  };
  driftdial::AppDelegate delegate(std::move(deps));
  delegate.applicationDidFinishLaunching();
  driftdial::RadioPanelController& panel = *delegate.panelController();
  panel.loadPanelIfNeeded();
  driftdial::Channel channel{"se_p1", "P1", "http://127.0.0.1:1/p1.m3u8", "national", true, std::nullopt};
  delegate.audioPlayer().play(channel, rig.store.countries().front());
  int openings = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    panel.showOutputMenu();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    ++openings;
    panel.outputMenu()->hide();
    QCoreApplication::processEvents();
  }
  state.counters["looks"] = openings > 0 ? static_cast<double>(looks) / openings : 0.0;
  state.counters["entries"] = static_cast<double>(panel.outputMenu()->actions().size());
}
BENCHMARK(BM_OutputMenuOpening)->Iterations(1)->Repetitions(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SettingsOpening(benchmark::State& state) {
  application();
  platform::UserDefaults defaults{QString()};
  platform::testing::FakeLoginItem loginItem;
  platform::testing::InMemoryKeychain secrets;
  driftdial::KeychainStore keychain(secrets, defaults);
  static double firstHold = -1;  // of the process's first opening, whichever repetition this is
  for (auto _ : state) {
    driftdial::SettingsWindowController controller(driftdial::SettingsWindowController::Dependencies{
        defaults,
        loginItem,
        keychain,
        [] { return driftdial::embeddedChannels(); },
        [] {
          return driftdial::Locale{"sv", "SE"};
        },
        [] { return true; },
        {},
        [](int) { return std::vector<driftdial::HistoryEntry>(); },
        {},
    });
    EventLoopGap gap;
    QElapsedTimer clock;
    clock.start();
    controller.show();
    const bool exposed = platform::testing::waitUntil(
        [&] {
          QWindow* window = controller.window().windowHandle();
          return window != nullptr && window->isExposed();
        },
        std::chrono::seconds(60));
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    QCoreApplication::processEvents();  // its first paint
    const double gapMs = gap.stop();
    if (!exposed) {
      state.SkipWithError("the settings window was not exposed");
      break;
    }
    if (firstHold < 0) firstHold = gap.longestHoldMs();
    state.counters["hold_ms"] = gap.longestHoldMs();
    state.counters["gap_ms"] = gapMs;
    controller.window().hide();
  }
  state.counters["first_hold_ms"] = firstHold;
}
BENCHMARK(BM_SettingsOpening)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
