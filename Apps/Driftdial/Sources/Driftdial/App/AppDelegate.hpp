#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "Driftdial/NowPlaying/NowPlayingDispatch.hpp"
#include "Driftdial/Panel/RadioPanelController.hpp"
#include "Platform/MediaPlayer/AudioOutputDevices.hpp"

class QSystemTrayIcon;

namespace platform {
class RemoteCommandCenter;
class UserDefaults;
}  // namespace platform

namespace driftdial {

class AudioOutputChoice;
class AudioPlayer;
class ChannelStore;
class SleepTimer;

// The top of the application. Makes the one AudioPlayer when it is made (so
// the desktop's media controls are on the bus before the launch runs), then
// the tray item (showStatusItem(); the program puts it up even before the
// delegate, through presentStatusItem()), and at launch the panel
// controller, and wires the lower objects together:
// the sleep timer pauses the player, a double press plays a random channel,
// every channel start, change of the player's state (after the panel's own
// handler) or of the casts, and every now-playing record goes through the
// NowPlayingDispatch, which asks whether the channel sounds (here, or on the
// Cast devices the panel sent it to), the panel's output menu reaches
// the output choice and the player, and the last channel is resumed once, at
// launch or at the first catalogue update that holds it. The tray's menu
// holds Quit and Settings; the desktop's Raise opens the panel and Quit quits.
//
// Main thread only; lives for the process. The callbacks it installs hold it
// weakly. The seams for the services built elsewhere (settings window, login
// URLs, Last.fm) are the callbacks in Dependencies.
class AppDelegate : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    std::function<std::unique_ptr<AudioPlayer>()> makePlayer;
    std::function<std::unique_ptr<QSystemTrayIcon>()> makeStatusItem;
    std::function<std::unique_ptr<RadioPanelController>(QSystemTrayIcon*, AudioPlayer&)> makePanel;
    ChannelStore* channels = nullptr;
    platform::UserDefaults* defaults = nullptr;
    SleepTimer* sleepTimer = nullptr;
    platform::RemoteCommandCenter* remoteCommands = nullptr;  // Raise and Quit; none: not offered
    // The panel's output menu: the listener's choice and the sound server's
    // outputs. No choice: the menu offers only the system default.
    AudioOutputChoice* outputChoice = nullptr;
    std::function<std::vector<platform::AudioOutputDevice>()> listOutputs;
    std::function<void()> requestNotificationAuthorization;
    // Whether the desktop has a tray to show the icon in; without one the
    // panel opens as a window.
    std::function<bool()> trayAvailable;
    // Everything of NowPlayingDispatch but the panel, which the delegate adds.
    NowPlayingDispatch::Dependencies dispatch;
    // Seams: the settings window, the login callbacks' URL handler, quitting.
    std::function<void()> openSettings;
    std::function<void(const QStringList&)> openURLs;
    std::function<void()> quit;

    static Dependencies shared();
  };

  explicit AppDelegate(Dependencies dependencies = Dependencies::shared());
  ~AppDelegate() override;

  // The tray icon alone, shown at once: the first thing the listener sees,
  // before the event loop runs. applicationDidFinishLaunching() makes it
  // when this was not called first. An item made by makeStatusItem that is
  // shown already (presentStatusItem) is taken as it is.
  void showStatusItem();
  // Gives a tray icon the program's icon and name and shows it; for a start
  // that puts the icon up before the delegate is made.
  static void presentStatusItem(QSystemTrayIcon& statusItem);
  void applicationDidFinishLaunching();
  void attemptResumeLastChannel();
  void openSettings();
  // URLs the desktop asks the application to open (the login callbacks).
  void openURLs(const QStringList& urls);
  void applyMetadata(const NowPlayingInfo& info, const Channel& channel, const Country& country);

  QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
  AudioPlayer& audioPlayer() const { return *audioPlayer_; }
  RadioPanelController* panelController() const { return panelController_.get(); }
  NowPlayingDispatch& dispatch() { return dispatch_; }
  bool didResumeLastChannel() const { return didResumeLastChannel_; }
  QMenu& mainMenu() { return mainMenu_; }

 private:
  void buildMainMenu();
  void wireOutputMenu();

  Dependencies deps_;
  std::unique_ptr<QSystemTrayIcon> statusItem_;
  std::unique_ptr<AudioPlayer> audioPlayer_;
  std::unique_ptr<RadioPanelController> panelController_;
  NowPlayingDispatch dispatch_;
  bool didResumeLastChannel_ = false;
  QMenu mainMenu_;
};

}  // namespace driftdial
