#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "Platform/HotKeys/Testing/FakeGlobalHotKeys.hpp"
#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"
#include "Platform/MediaPlayer/Testing/FakeMediaPlayer.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/Shell/Analytics.hpp"
#include "WrenlightCore/Shell/ShellServices.hpp"
#include "WrenlightCore/Shell/StatusItem.hpp"
#include "WrenlightCore/Shell/Testing/ScriptedRadioApp.hpp"
#include "WrenlightCore/Shell/WrenlightManager.hpp"

namespace wrenlight::testing {

// The widgets application the shell needs (GoogleTest owns main()): on the
// sandbox's X display, else offscreen. nullptr when a plain QCoreApplication
// already exists in this process.
inline QApplication* ensureWidgetApplication() {
  if (auto* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
  static int argc = 1;
  static char name[] = "wrenlight-tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QApplication(argc, argv);
}

// One line per item of the menu itself: "---" for a separator, "* " before a
// checked item, " >" after an item with a submenu.
inline QStringList describe(const QMenu& menu) {
  QStringList lines;
  for (const QAction* item : menu.actions()) {
    if (item->isSeparator()) {
      lines << QStringLiteral("---");
      continue;
    }
    QString line = item->text();
    if (item->isChecked()) line.prepend(QStringLiteral("* "));
    if (item->menu()) line += QStringLiteral(" >");
    lines << line;
  }
  return lines;
}

// The first item of the menu whose text starts with `prefix`.
inline QAction* findItem(const QMenu& menu, const QString& prefix) {
  for (QAction* item : menu.actions()) {
    if (!item->isSeparator() && item->text().startsWith(prefix)) return item;
  }
  return nullptr;
}

inline QMenu* findSubmenu(const QMenu& menu, const QString& prefix) {
  QAction* item = findItem(menu, prefix);
  return item ? item->menu() : nullptr;
}

// Everything a menu manager needs, private to one test: in-memory defaults,
// an autostart folder of its own, usage events to a loopback server, its own
// media-control centers and fake players (or real ones the test makes).
struct ShellHarness {
  ShellHarness() { events.setReply("/api/event", 202, "", "text/plain"); }

  ShellServices services(platform::GlobalHotKeys& keys) {
    ShellServices s;
    s.defaults = &defaults;
    s.hotKeys = &keys;
    s.loginItem = &loginItem;
    s.analytics = &analytics;
    s.player.nowPlaying = &nowPlaying;
    s.player.remoteCommands = &commands;
    s.player.makePlayer = makePlayer ? makePlayer : [this]() -> std::unique_ptr<platform::MediaPlayer> {
      auto player = std::make_unique<platform::FakeMediaPlayer>();
      players.push_back(player.get());
      return player;
    };
    return s;
  }
  ShellServices services() { return services(hotKeys); }

  // Names of the usage events the server received, in order.
  QStringList eventNames() const {
    QStringList names;
    for (const auto& request : events.requests()) {
      names << QString::fromUtf8(request.body).section(QStringLiteral("\"name\":\""), 1).section(u'"', 0, 0);
    }
    return names;
  }

  QTemporaryDir configHome;
  platform::UserDefaults defaults{QString()};
  platform::FakeGlobalHotKeys hotKeys;
  platform::XdgAutostartLoginItem loginItem{
      {QStringLiteral("wrenradio"), QStringLiteral("Wren Radio"), {QStringLiteral("/usr/bin/wrenradio")}},
      configHome.path()};
  platform::testing::FakeHttpServer events;
  Analytics analytics{
      {QUrl(QStringLiteral("http://127.0.0.1:%1").arg(events.port())), QStringLiteral("radio.example")}};
  platform::NowPlayingCenter nowPlaying;
  platform::RemoteCommandCenter commands;
  platform::MediaPlayerFactory makePlayer;          // empty: fake players
  std::vector<platform::FakeMediaPlayer*> players;  // the manager owns them; only the last is alive
  ScriptedRadioApp app;
  StatusItem statusItem;
};

// A manager subclass, as an application would write one, recording its hooks.
class RecordingManager : public WrenlightManager<ScriptedRadioApp> {
 public:
  using WrenlightManager::WrenlightManager;

  std::optional<QString> extraText;
  int didLoadCalls = 0;
  QStringList menuAtDidLoad;  // the menu shown when didLoadChannels ran
  std::size_t channelsAtDidLoad = 0;
  QList<QStringList> menusAtStateChange;  // the menu each onStateChange saw
  QStringList decorated;                  // ids of the channels decorated, in order
  bool decoratedItemsCarryTheirChannel = true;

 protected:
  void onStateChange() override { menusAtStateChange << describe(*statusItem().menu()); }
  void didLoadChannels() override {
    ++didLoadCalls;
    channelsAtDidLoad = channels().size();
    menuAtDidLoad = describe(*statusItem().menu());
  }
  void addCustomMenuItems(QMenu& menu) override { menu.addAction(QStringLiteral("Custom")); }
  void decorateMenuItem(QAction& item, const ScriptedChannel& channel) override {
    decorated << channel.id();
    const auto carried = WrenlightManager::channel(item);
    decoratedItemsCarryTheirChannel = decoratedItemsCarryTheirChannel && carried && carried->id() == channel.id();
  }
  std::optional<QString> statusBarExtraText() override { return extraText; }
};

}  // namespace wrenlight::testing
