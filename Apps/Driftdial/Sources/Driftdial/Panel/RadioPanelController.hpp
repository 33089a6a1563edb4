#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "DriftdialCore/Library/Locale.hpp"
#include "DriftdialCore/NowPlaying/NowPlayingInfo.hpp"
#include "Platform/MediaPlayer/AudioOutputDevices.hpp"

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSystemTrayIcon;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace platform {
class UserDefaults;
}
namespace wrenlight {
class HotkeyManager;
class RadioImageCache;
}  // namespace wrenlight

namespace driftdial {

class AudioPlayer;
class ChannelListRow;
class ChannelStore;
class ChromecastManager;
class FavoritesManager;
class MetadataManager;
class PanelWindow;
class SleepTimer;
struct Channel;
struct Country;

// The listener's user interface: the tray item (its tooltip is the status
// title), the panel that opens from it (search field, channel list, the
// now-playing bar with the playback controls), the global hot keys and the
// cast button. Owned by the application delegate, which calls start() once
// right after construction and forwards every now-playing record to
// updateMetadata(). The panel's widgets, and with them the cast front end,
// are made on its first showing (or loadPanelIfNeeded()): until then the
// widget accessors answer null.
//
// Main thread only, except updateMetadata(), which may be called from any
// thread and hops to the main thread itself. Every callback it installs on
// the player, the catalogue, the hot keys and the cast manager holds it
// weakly. Every collaborator in Dependencies must outlive it.
class RadioPanelController : public QObject {
  Q_OBJECT
 public:
  // The panel's seams to the services built elsewhere (song recognition, the
  // music savers, the settings window, the update check, quitting, the sound
  // outputs). An absent one makes its control do nothing.
  struct Services {
    std::function<void(const QString& channelName)> identifySong;
    // Each answers whether the song was saved; the heart turns pink only when one did.
    std::function<QCoro::Task<bool>(QString artist, QString title)> saveToSpotify;
    std::function<QCoro::Task<bool>(QString artist, QString title)> saveToAppleMusic;
    // Whether the settings window has a pane that connects a music service
    // (absent: it has none); the heart's failure tells the listener what to do.
    std::function<bool()> settingsConnectSavers;
    std::function<void()> openSettings;
    std::function<void()> checkUpdates;
    std::function<void()> quit;
    // The route button's menu: the sound server's outputs (looked at once per
    // opening: slow to ask, on the main thread), the one of them to tick
    // ("" = system default), and the move to one (its id is the output's sink
    // description, its name the one the menu showed).
    std::function<std::vector<platform::AudioOutputDevice>()> outputDevices;
    std::function<QString(const std::vector<platform::AudioOutputDevice>& listed)> currentOutputDevice;
    std::function<void(const QString& id, const QString& name)> selectOutputDevice;
  };

  struct Dependencies {
    ChannelStore* channels = nullptr;
    FavoritesManager* favorites = nullptr;
    platform::UserDefaults* defaults = nullptr;
    SleepTimer* sleepTimer = nullptr;
    // The cast front end, asked for when the panel is first built (its
    // discovery starts then): nothing of it exists while only the tray icon does.
    std::function<ChromecastManager&()> cast;
    wrenlight::RadioImageCache* images = nullptr;  // none: rows keep an empty icon place
    MetadataManager* metadata = nullptr;           // the Swedish logo lookup; none: skipped
    std::function<std::unique_ptr<wrenlight::HotkeyManager>()> makeHotkeyManager;
    std::function<Locale()> locale;
    // The sleep alert: answers the button pressed (0 = "15 min" … 3 = "2 h"), or
    // -1 when it was dismissed, which sets no timer.
    std::function<int()> askSleepDuration;
    Services services;

    // The application's shared collaborators.
    static Dependencies shared();
  };

  static constexpr int popoverWidth = 320;
  static constexpr int popoverHeight = 380;
  static constexpr std::chrono::milliseconds longPressDuration{1000};
  static constexpr std::chrono::milliseconds heartRestoreDelay{1500};

  RadioPanelController(QSystemTrayIcon* statusItem, AudioPlayer& audioPlayer,
                       Dependencies dependencies = Dependencies::shared());
  ~RadioPanelController() override;

  void start();
  // The sleep alert, modal: the four durations; Escape or the window's close
  // button dismiss it (-1).
  static int runSleepAlert();
  // Builds the panel's widgets once; the first showing does it by itself.
  void loadPanelIfNeeded();
  void updateMetadata(const std::optional<NowPlayingInfo>& info);

  // Where the desktop has no tray to click: the panel as a normal window,
  // shown now; closing it quits.
  void showAsWindow();

  // The list, rebuilt from scratch (the panel is built first if it was not).
  void rebuildChannelList();

  // Actions of the tray, the list rows and the controls.
  void togglePopover();
  void channelClicked(const QString& identifier);
  void countryHeaderClicked(const QString& identifier);
  void toggleFavorite(const QString& identifier);
  void togglePlayPause();
  void playPauseLongPressed();
  void skipBackward();
  void skipForward();
  void saveCurrentSong();
  void identifySong();
  void showSleepMenu();
  void cancelSleepTimer();
  void openSettings();
  void checkUpdates();
  void quitApp();
  void hotkeyTriggered(int slot);
  void showCastMenu();
  void showOutputMenu();
  void searchTextChanged(const QString& text);

  // The stream the cast popover casts; pauses local playback before the first cast, and
  // resumes it when that cast fails before any device played.
  std::optional<CastPopoverViewController::Stream> castStream();
  // Whether the channel is what the cast devices ticked now (or being started) were given: the listener hears it there.
  bool castsChannel(const std::string& channelId) const;
  // Called on the main thread when a cast starts or ends; the owner's, capturing it weakly.
  std::function<void()> onCastChange;

  // What is on screen, for the delegate's MPRIS Raise and for tests.
  PanelWindow* panel() const { return panel_; }
  QLineEdit* searchField() const { return searchField_; }
  QScrollArea* scrollView() const { return scrollView_; }
  QWidget* nowPlayingBar() const { return nowPlayingBar_; }
  QLabel* nowPlayingLabel() const { return nowPlayingLabel_; }
  QLabel* nowPlayingProgramLabel() const { return nowPlayingProgramLabel_; }
  QToolButton* saveSongButton() const { return saveSongButton_; }
  QToolButton* castButton() const { return castButton_; }
  QToolButton* routeButton() const { return routeButton_; }
  QToolButton* playPauseButton() const { return playPauseButton_; }
  QToolButton* skipBackwardButton() const { return backButton_; }
  QToolButton* skipForwardButton() const { return forwardButton_; }
  QMenu* outputMenu() const { return outputMenu_; }
  CastPopoverViewController* castPopoverViewController() const { return castPopoverVC_; }
  QWidget* castPopover() const { return castPopover_; }
  std::vector<ChannelListRow*> rows() const;
  QString statusTitle() const { return statusTitle_; }
  const std::optional<NowPlayingInfo>& currentMetadata() const { return currentMetadata_; }
  const std::set<std::string>& expandedCountries() const { return expandedCountries_; }
  wrenlight::HotkeyManager& hotkeyManager() const { return *hotkeyManager_; }
  // The service seams, for the owner to fill before start().
  Services& services() { return deps_.services; }
  bool isShown() const;
  QString currentChannelName() const;
  // The heart is pink: a save succeeded within the last heartRestoreDelay.
  bool isHeartFilled() const { return heartFilled_; }
  // A save is under way: the heart is a pink outline and ignores clicks.
  bool isSaving() const { return saving_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setupStatusItem();
  void updateStatusBar();
  void setupPopover();
  void makeStackView();
  QToolButton* makeControlButton(PanelIcons::Icon icon, const QString& accessibleName);
  void updateNowPlayingBar();
  void updateCastButton();
  void updateControlIcons();
  void setupHotkeyDefaults();
  std::string homeCountry() const;
  bool isPlaying() const;
  QCoro::Task<> runSaveSong(QString artist, QString title);

  // Row builders.
  void addWelcomeBanner(const QString& text);
  void addSectionLabel(const QString& text);
  void addCountryHeader(const Country& country, bool expanded);
  void addLocalHeader(const QString& text, std::size_t count);
  void addChannelRow(const Channel& channel, const Country& country);
  void addSeparator();
  void addTextRow(const QString& text, void (RadioPanelController::*action)());
  void addRow(ChannelListRow* row);
  void loadChannelImage(const Channel& channel, QPointer<ChannelListRow> row);
  QCoro::Task<> loadSwedishChannelImage(Channel channel, QPointer<ChannelListRow> row);

  QSystemTrayIcon* const statusItem_;
  AudioPlayer& audioPlayer_;
  Dependencies deps_;
  std::unique_ptr<wrenlight::HotkeyManager> hotkeyManager_;
  ChromecastManager* cast_ = nullptr;  // from deps_.cast, once the panel is built
  // The channel whose playback the first cast paused, until the listener plays or pauses themself.
  std::optional<std::string> pausedForCast_;
  // The channel the last cast stream was made of.
  std::optional<std::string> castChannel_;
  // While castStream() pauses local playback for the cast about to start.
  bool handingOverToCast_ = false;

  PanelWindow* panel_ = nullptr;  // owned here (a top-level window)
  QLineEdit* searchField_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* stackView_ = nullptr;
  QVBoxLayout* stackLayout_ = nullptr;
  QWidget* nowPlayingBar_ = nullptr;
  QLabel* nowPlayingLabel_ = nullptr;
  QLabel* nowPlayingProgramLabel_ = nullptr;
  QToolButton* routeButton_ = nullptr;
  QMenu* outputMenu_ = nullptr;
  QToolButton* saveSongButton_ = nullptr;
  QToolButton* castButton_ = nullptr;
  QToolButton* recognitionButton_ = nullptr;
  QToolButton* backButton_ = nullptr;
  QToolButton* playPauseButton_ = nullptr;
  QToolButton* forwardButton_ = nullptr;
  QWidget* castPopover_ = nullptr;
  CastPopoverViewController* castPopoverVC_ = nullptr;
  QTimer longPressTimer_;
  bool longPressFired_ = false;
  bool heartFilled_ = false;
  QTimer heartRestoreTimer_;  // ends the pink of the last save
  bool saving_ = false;

  std::optional<NowPlayingInfo> currentMetadata_;
  QString searchQuery_;
  std::set<std::string> expandedCountries_;
  std::string knownHome_;  // the home country the list last opened
  std::set<std::string> favoriteIdsForRebuild_;
  QString statusTitle_;
};

}  // namespace driftdial
