#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Cast/CastTestSupport.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Driftdial/Panel/ChannelListRow.hpp"
#include "Driftdial/Panel/RadioPanelController.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "DriftdialCore/Library/ChannelList.hpp"
#include "DriftdialCore/Library/EmbeddedChannels.hpp"
#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/FakeUbiquitousKeyValueStore.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Playback/ManualTicks.hpp"
#include "WrenlightCore/HotkeyManager.hpp"

namespace driftdial::testing {

// The widget tests need a QApplication; ctest runs each test in a process of
// its own, so the first test to ask makes it.
inline bool ensureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
  static int argc = 1;
  static char name[] = "driftdial-panel-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  return true;
}

// The built-in catalogue as the store's cache, every stream on a closed
// loopback port: what a test plays never leaves the machine.
inline QString writeLoopbackCatalogue(const QTemporaryDir& dir) {
  ChannelList list;
  list.countries = embeddedChannels();
  for (Country& country : list.countries) {
    for (Channel& channel : country.channels) channel.streamURL = "http://127.0.0.1:1/" + channel.id;
  }
  const QString path = dir.filePath(QStringLiteral("channels.json"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(list.encode()));
  return path;
}

// Everything a RadioPanelController needs, real where it is cheap (the
// channel store on the built-in table or, with downloads, a loopback list; favourites, sleep
// timer, hot keys on a fake key service) and fake media players by default.
class PanelEnvironment {
 public:
  // Without downloads the store's list address is empty, so a refresh fails at
  // once and leaves no request in flight when the test ends.
  // With `dnsSD` the cast front end finds devices through the sandbox's Avahi.
  explicit PanelEnvironment(bool downloads = false, bool dnsSD = false)
      : cast(dnsSD),
        defaults(QString()),
        store(writeLoopbackCatalogue(dir), downloads ? server.url(QStringLiteral("/channels.json")) : QUrl(), http),
        favorites(cloud, defaults, store),
        sleepTimer(makeTicks()) {
    defaults.setString(QStringLiteral("homeCountry"), QStringLiteral("SE"));
    defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
  }

  // A download the test left running would outlive the test: one more, answered
  // after the earlier ones by the in-order server, marks them done.
  ~PanelEnvironment() {
    if (store.remoteURL().isEmpty()) return;
    store.onUpdate = nullptr;
    auto last = store.refresh();
    platform::testing::waitUntil([&] { return last.isReady(); });
  }

  std::unique_ptr<SleepTimer::TickSource> makeTicks() {
    auto owned = std::make_unique<ManualTicks>();
    ticks = owned.get();
    return owned;
  }

  std::unique_ptr<AudioPlayer> makePlayer(platform::MediaPlayerFactory makeMediaPlayer = {}) {
    AudioPlayer::Dependencies deps;
    deps.makePlayer = makeMediaPlayer ? std::move(makeMediaPlayer) : platform::MediaPlayerFactory([this] {
      auto fake = std::make_unique<platform::FakeMediaPlayer>();
      mediaPlayers.push_back(fake.get());
      return fake;
    });
    deps.makeBuffer = [this] {
      // A real player reads the file the buffer writes there.
      QDir().mkpath(dir.filePath(QStringLiteral("buffer")));
      return std::make_unique<StreamBuffer>(StreamBuffer::Limits{},
                                            dir.filePath(QStringLiteral("buffer")).toStdString());
    };
    deps.catalogue = [this] { return store.countries(); };
    deps.defaults = &defaults;
    deps.http = &http;
    deps.nowPlaying = &nowPlaying;
    deps.remoteCommands = &commands;
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.randomIndex = [this](std::size_t count) {
      ++randomPicks;
      return randomPick.value_or(count - 1);
    };
    deps.bufferHandOffDelay = std::chrono::milliseconds(1);
    return std::make_unique<AudioPlayer>(std::move(deps));
  }

  RadioPanelController::Dependencies panelDependencies() {
    RadioPanelController::Dependencies deps;
    deps.channels = &store;
    deps.favorites = &favorites;
    deps.defaults = &defaults;
    deps.sleepTimer = &sleepTimer;
    deps.cast = [this]() -> ChromecastManager& {
      ++castManagerAsked;
      return cast.manager;
    };
    deps.makeHotkeyManager = [this] { return std::make_unique<wrenlight::HotkeyManager>(defaults, hotKeys); };
    deps.locale = [] { return Locale{"sv", "SE"}; };
    deps.askSleepDuration = [this] { return sleepAnswer; };
    deps.services.outputDevices = [this] { return outputDevices; };
    deps.services.currentOutputDevice = [this](const auto&) { return currentOutput; };
    deps.services.selectOutputDevice = [this](const QString& id, const QString& name) {
      selectedOutputs.emplace_back(id, name);
    };
    deps.services.openSettings = [this] { ++settingsOpened; };
    deps.services.quit = [this] { ++quits; };
    return deps;
  }

  // True once the cast discovery a panel started lists what the browser finds.
  bool waitForCastDiscovery() {
    cast.found(testing::device("kitchen", "Kitchen", 2001));
    return platform::testing::waitUntil([&] { return cast.manager.devices().size() == 1; });
  }

  std::unique_ptr<RadioPanelController> makePanel(AudioPlayer& player, QSystemTrayIcon* tray = nullptr) {
    auto panel = std::make_unique<RadioPanelController>(tray, player, panelDependencies());
    panel->start();
    // Tests look at the widgets before any showing; the production panel waits for its first.
    panel->loadPanelIfNeeded();
    return panel;
  }

  bool widgetsAvailable = ensureWidgetApplication();
  // The cast front end; first of the rest, so it goes last.
  CastFrontEnd cast;
  QTemporaryDir dir;
  platform::UserDefaults defaults;
  platform::HttpClient http;
  platform::testing::FakeHttpServer server;
  ChannelStore store;
  platform::testing::FakeUbiquitousKeyValueStore cloud;
  FavoritesManager favorites;
  ManualTicks* ticks = nullptr;
  SleepTimer sleepTimer;
  platform::FakeGlobalHotKeys hotKeys;
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  std::vector<platform::FakeMediaPlayer*> mediaPlayers;
  int randomPicks = 0;
  std::optional<std::size_t> randomPick;  // the random channel's index; none: the last
  int sleepAnswer = -1;
  std::vector<platform::AudioOutputDevice> outputDevices;
  QString currentOutput;
  std::vector<std::pair<QString, QString>> selectedOutputs;  // (id, name)
  int settingsOpened = 0;
  int quits = 0;
  int castManagerAsked = 0;  // how often a panel asked for the cast front end
};

// One row as text: channel rows show their mark and star.
inline std::string describe(const ChannelListRow& row) {
  if (row.style() != ChannelListRow::Style::channel) return row.text().toStdString();
  return ((row.isPlaying() ? QStringLiteral("\u25B6 ") : QStringLiteral("    ")) + row.text() + QLatin1Char(' ') +
          row.starText())
      .toStdString();
}

inline std::vector<std::string> describe(const std::vector<ChannelListRow*>& rows) {
  std::vector<std::string> out;
  for (const ChannelListRow* row : rows) out.push_back(describe(*row));
  return out;
}

inline ChannelListRow* findRow(const RadioPanelController& panel, const QString& identifier) {
  for (ChannelListRow* row : panel.rows()) {
    if (row->identifier == identifier) return row;
  }
  return nullptr;
}

// A left click as the mouse gives it, at a point of the widget.
inline void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

}  // namespace driftdial::testing
