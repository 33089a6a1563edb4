#include "Driftdial/App/AppDelegate.hpp"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "Driftdial/Updates/AppUpdater.hpp"
#include "Driftdial/Support/AppLogging.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/App/UrlCallbackRouter.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/HistoryStore.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/NowPlaying/NotificationManager.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "Driftdial/Playback/AudioOutputChoice.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/PlayerDefaultsKeys.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "Driftdial/Services/AppleMusicSaver.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Driftdial/Recognition/ShazamCoordinator.hpp"
#include "Driftdial/Recognition/ShazamManager.hpp"
#include "Driftdial/Settings/SettingsWindowController.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {
// The settings window has its Connections pane (where music services are
// connected) only in a build with Last.fm keys.
bool settingsShowConnections() { return LastFMScrobbler::shared().isConfigured(); }
}  // namespace

AppDelegate::Dependencies AppDelegate::Dependencies::shared() {
  Dependencies deps;
  deps.channels = &ChannelStore::shared();
  deps.defaults = &platform::UserDefaults::shared();
  deps.sleepTimer = &SleepTimer::shared();
  deps.remoteCommands = &platform::RemoteCommandCenter::shared();
  deps.outputChoice = &AudioOutputChoice::shared();
  deps.listOutputs = [] {
    // Asked on the main thread: until GStreamer is ready (its first start
    // builds the plugin registry) the menu offers the default output alone.
    if (!platform::startGStreamer().isFinished()) return std::vector<platform::AudioOutputDevice>();
    return platform::audioOutputDevices();
  };
  deps.makePlayer = [] {
    auto playerDeps = AudioPlayer::Dependencies::shared();
    playerDeps.makePlayer = [] {
      return AudioOutputChoice::shared().makePlayer(
          [](const QString& sink) { return std::make_unique<platform::GstMediaPlayer>(sink.toStdString()); });
    };
    return std::make_unique<AudioPlayer>(std::move(playerDeps));
  };
  deps.makeStatusItem = [] { return std::make_unique<QSystemTrayIcon>(); };
  deps.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  deps.makePanel = [](QSystemTrayIcon* statusItem, AudioPlayer& player) {
    // Made with the panel: creating it starts the periodic update checks.
    AppUpdater::shared();
    auto panelDeps = RadioPanelController::Dependencies::shared();
    panelDeps.services.saveToSpotify = [](QString artist, QString title) {
      return SpotifySaver::shared().save(std::move(artist), std::move(title));
    };
    panelDeps.services.saveToAppleMusic = [](QString artist, QString title) {
      return AppleMusicSaver::shared().save(std::move(artist), std::move(title));
    };
    panelDeps.services.settingsConnectSavers = settingsShowConnections;
    // One recognition for the process; the name is the channel playing when the button was pressed.
    panelDeps.services.identifySong = [](const QString& channelName) {
      static auto* coordinator = [] {
        auto* made = new ShazamCoordinator(qApp);
        // A recognizer command runs in a process group of its own, out of reach of the
        // terminal's signals: it ends when we do.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, made, [] { ShazamManager::shared().cancel(); });
        return made;
      }();
      coordinator->currentChannelName = [channelName] { return channelName; };
      coordinator->identify();
    };
    return std::make_unique<RadioPanelController>(statusItem, player, std::move(panelDeps));
  };
  deps.requestNotificationAuthorization = [] {};  // the desktop's notification service asks nothing
  deps.dispatch.defaults = &platform::UserDefaults::shared();
  deps.dispatch.logHistory = [](const Channel& channel, const Country& country, const std::string& metadata) {
    HistoryStore::shared().log(channel, country, metadata);
  };
  deps.dispatch.startPolling = [](const Channel& channel, double interval,
                                  NowPlayingDispatch::RecordCallback callback) {
    MetadataManager::shared().startPolling(channel, interval, std::move(callback));
  };
  deps.dispatch.notify = [](const NowPlayingInfo& info, const Channel& channel, const Country& country) {
    NotificationManager::shared().handleMetadataUpdate(info, channel, country);
  };
  deps.dispatch.updateNowPlaying = [](const QString& artist, const QString& title) {
    LastFMScrobbler::shared().updateNowPlaying(artist, title);
  };
  deps.dispatch.scrobble = [](const QString& artist, const QString& title, std::chrono::system_clock::time_point at) {
    LastFMScrobbler::shared().scrobble(artist, title, at);
  };
  deps.dispatch.schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, qApp, std::move(work));
  };
  deps.openURLs = [](const QStringList& urls) { UrlCallbackRouter::shared().open(urls); };
  SettingsWindowController::setSharedServices(
      settingsShowConnections, {.lastfmStartAuth = [] { return LastFMScrobbler::shared().startAuth(); },
                                .spotifyStartAuth = [] { return SpotifySaver::shared().startAuth(); },
                                .spotifyDisconnect = [] { SpotifySaver::shared().disconnect(); },
                                .spotifyIsConfigured = [] { return SpotifySaver::shared().isConfigured(); },
                                .appleMusicIsConfigured = [] { return AppleMusicSaver::shared().isConfigured(); },
                                .appleMusicIsAuthorized = [] { return true; },
                                // The catalogue search needs no account: nothing to ask.
                                .appleMusicRequestAuthorization = []() -> QCoro::Task<void> { co_return; }});
  deps.openSettings = [] { SettingsWindowController::shared().show(); };
  deps.quit = [] { QApplication::quit(); };
  return deps;
}

AppDelegate::AppDelegate(Dependencies dependencies)
    : deps_(std::move(dependencies)), audioPlayer_(deps_.makePlayer()), dispatch_([this] {
        auto dispatchDeps = deps_.dispatch;
        QPointer<AppDelegate> self(this);
        dispatchDeps.showOnPanel = [self](const std::optional<NowPlayingInfo>& info) {
          if (self && self->panelController_) self->panelController_->updateMetadata(info);
        };
        dispatchDeps.sounds = [self](const Channel& channel) {
          if (!self) return false;
          const AudioPlayer& player = *self->audioPlayer_;
          if (!player.currentChannel() || player.currentChannel()->id != channel.id) return false;
          // Heard here, or on the Cast devices it was sent to (the first cast pauses it here).
          return player.sounds() || (self->panelController_ && self->panelController_->castsChannel(channel.id));
        };
        return dispatchDeps;
      }()) {}

AppDelegate::~AppDelegate() {
  if (deps_.remoteCommands != nullptr) {
    deps_.remoteCommands->setRaiseHandler(nullptr);
    deps_.remoteCommands->setQuitHandler(nullptr);
  }
  if (audioPlayer_) {
    audioPlayer_->onChannelChange = nullptr;
    audioPlayer_->onDoublePlayPress = nullptr;
  }
  panelController_.reset();
}

void AppDelegate::showStatusItem() {
  if (statusItem_) return;
  statusItem_ = deps_.makeStatusItem();
  if (statusItem_ && !statusItem_->isVisible()) presentStatusItem(*statusItem_);
}

void AppDelegate::presentStatusItem(QSystemTrayIcon& statusItem) {
  statusItem.setIcon(PanelIcons::trayIcon());
  statusItem.setToolTip(QStringLiteral("Driftdial"));
  statusItem.show();
}

void AppDelegate::applicationDidFinishLaunching() {
  QPointer<AppDelegate> self(this);
  showStatusItem();
  panelController_ = deps_.makePanel(statusItem_.get(), *audioPlayer_);
  panelController_->services().openSettings = [self] {
    if (self) self->openSettings();
  };
  panelController_->services().quit = [self] {
    if (self && self->deps_.quit) self->deps_.quit();
  };
  // A song heard on a Cast device is recorded as one heard here.
  panelController_->onCastChange = [self] {
    if (self) self->dispatch_.playbackChanged();
  };
  wireOutputMenu();
  panelController_->start();
  if (deps_.requestNotificationAuthorization) deps_.requestNotificationAuthorization();

  deps_.sleepTimer->setPlayer(SleepTimer::PlayerVolume{
      audioPlayer_.get(),
      [self] { return self && self->audioPlayer_->player() ? self->audioPlayer_->player()->volume() : 1.0f; },
      [self](float volume) {
        if (self && self->audioPlayer_->player()) self->audioPlayer_->player()->setVolume(volume);
      }});
  deps_.sleepTimer->onSleep = [self] {
    if (self) self->audioPlayer_->pause();
  };
  audioPlayer_->onDoublePlayPress = [self] {
    if (self) self->audioPlayer_->playRandomChannel();
  };
  audioPlayer_->onChannelChange = [self](const std::optional<Channel>& channel, const std::optional<Country>& country) {
    if (self) self->dispatch_.channelChanged(channel, country);
  };
  // After the panel's own: songs are recorded only while their channel sounds.
  auto panelStateChange = audioPlayer_->onStateChange;
  audioPlayer_->onStateChange = [self, panelStateChange] {
    if (panelStateChange) panelStateChange();
    if (self) self->dispatch_.playbackChanged();
  };

  auto panelUpdate = deps_.channels->onUpdate;
  deps_.channels->onUpdate = [self, panelUpdate] {
    if (panelUpdate) panelUpdate();
    if (self) self->attemptResumeLastChannel();
  };

  attemptResumeLastChannel();
  buildMainMenu();

  if (deps_.remoteCommands != nullptr) {
    deps_.remoteCommands->setRaiseHandler([self] {
      if (self && self->panelController_ && !self->panelController_->isShown()) {
        self->panelController_->togglePopover();
      }
    });
    deps_.remoteCommands->setQuitHandler([self] {
      if (self && self->deps_.quit) self->deps_.quit();
    });
  }
  // An icon nobody can see would leave the program invisible.
  if (deps_.trayAvailable && !deps_.trayAvailable()) {
    qCWarning(lcApp).noquote() << "This desktop shows no system tray (no tray host is running), so Driftdial's "
                                  "icon cannot appear: the panel opens as a window instead; closing it quits.";
    panelController_->showAsWindow();
  }
}

void AppDelegate::attemptResumeLastChannel() {
  if (didResumeLastChannel_) return;
  if (!deps_.defaults->boolean(QStringLiteral("resumeLastChannel"))) return;
  const auto channelId = deps_.defaults->string(PlayerDefaultsKeys::lastChannelId);
  const auto countryCode = deps_.defaults->string(PlayerDefaultsKeys::lastCountryCode);
  if (!channelId || !countryCode) return;
  const auto listed = findChannel(deps_.channels->countries(), countryCode->toStdString(), channelId->toStdString());
  if (!listed) return;
  didResumeLastChannel_ = true;
  audioPlayer_->play(listed->first, listed->second);
}

void AppDelegate::buildMainMenu() {
  mainMenu_.clear();
  QAction* quit = mainMenu_.addAction(Strings::localized("quit"));
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  QPointer<AppDelegate> self(this);
  connect(quit, &QAction::triggered, this, [self] {
    if (self && self->deps_.quit) self->deps_.quit();
  });
  QAction* settings = mainMenu_.addAction(QStringLiteral("Settings"));
  settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  connect(settings, &QAction::triggered, this, &AppDelegate::openSettings);
  if (statusItem_) statusItem_->setContextMenu(&mainMenu_);
}

void AppDelegate::wireOutputMenu() {
  if (deps_.outputChoice == nullptr) return;
  RadioPanelController::Services& services = panelController_->services();
  QPointer<AppDelegate> self(this);
  services.outputDevices = [self] {
    return self && self->deps_.listOutputs ? self->deps_.listOutputs() : std::vector<platform::AudioOutputDevice>();
  };
  services.currentOutputDevice = [self](const std::vector<platform::AudioOutputDevice>& listed) {
    if (!self) return QString();
    const platform::MediaPlayer* media = self->audioPlayer_->player();
    return self->deps_.outputChoice->ticked(media != nullptr ? media->playingOn() : std::string(), listed);
  };
  services.selectOutputDevice = [self](const QString& sink, const QString& name) {
    if (!self) return;
    self->deps_.outputChoice->choose(sink, name);
    self->audioPlayer_->moveToOutput(self->deps_.outputChoice->current().toStdString());
  };
}

void AppDelegate::openSettings() {
  if (deps_.openSettings) deps_.openSettings();
}

void AppDelegate::openURLs(const QStringList& urls) {
  // None, as at most launches: the login services (and the keyring behind
  // them) stay unmade until something needs them.
  if (urls.isEmpty()) return;
  if (deps_.openURLs) deps_.openURLs(urls);
}

void AppDelegate::applyMetadata(const NowPlayingInfo& info, const Channel& channel, const Country& country) {
  dispatch_.applyMetadata(info, channel, country);
}

}  // namespace driftdial
