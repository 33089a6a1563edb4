// The panel's speed, under the test sandbox's X display with its tray host:
// (a) rebuildChannelList() with every country of the built-in catalogue
//     expanded and the panel shown, 50 repetitions (read the median);
// (b) from the mouse click on the tray icon (XTest, as a hand would) until the
//     panel's window is mapped and exposed, 20 repetitions.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

// Qt's `emit` keyword is a macro; the cast package names members so.
#pragma push_macro("emit")
#undef emit
#include "Beamwright/Internal/Discovery/Testing/FakeDiscoveryBrowser.hpp"
#include "Beamwright/Public/Discovery/CastDiscovery.hpp"
#pragma pop_macro("emit")
#include "Driftdial/Cast/CastExecutor.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "Driftdial/Panel/RadioPanelController.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"
#include "Platform/Http/HttpClient.hpp"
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
        player([this] {
          driftdial::AudioPlayer::Dependencies deps;
          deps.makePlayer = [] { return std::make_unique<platform::FakeMediaPlayer>(); };
          deps.makeBuffer = [] { return nullptr; };
          deps.catalogue = [this] { return store.countries(); };
          deps.defaults = &defaults;
          deps.http = &http;
          deps.nowPlaying = &nowPlaying;
          deps.remoteCommands = &commands;
          deps.now = [] { return std::chrono::steady_clock::now(); };
          deps.randomIndex = [](std::size_t) { return std::size_t{0}; };
          return deps;
        }()) {
    defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("SE"));
    defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
    driftdial::RadioPanelController::Dependencies deps;
    deps.channels = &store;
    deps.favorites = &favorites;
    deps.defaults = &defaults;
    deps.sleepTimer = &sleepTimer;
    deps.cast = [this]() -> driftdial::ChromecastManager& { return cast; };
    deps.makeHotkeyManager = [this] { return std::make_unique<wrenlight::HotkeyManager>(defaults, hotKeys); };
    deps.locale = [] { return driftdial::Locale{"sv", "SE"}; };
    panel = std::make_unique<driftdial::RadioPanelController>(&tray, player, std::move(deps));
    panel->start();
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

}  // namespace
