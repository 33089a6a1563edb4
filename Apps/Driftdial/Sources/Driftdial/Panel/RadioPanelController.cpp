/*
 * Runs the tray radio panel. It builds the popup lazily on the first toggle or showAsWindow: a
 * search field, a scrolling channel list and a now-playing bar with seven control buttons. It
 * keeps the tray tooltip and that bar in step with the audio player, and routes button, hot key
 * and menu actions to the player, cast manager, sleep timer and injected services. The player's
 * onStateChange and the cast manager's callbacks feed changes back in, and metadata arrives
 * through updateMetadata. Callbacks stored in longer-lived objects hold a QPointer, so a call
 * after destruction does nothing.
 */
#include "Driftdial/Panel/RadioPanelController.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "Driftdial/Updates/AppUpdater.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Cast/CastPopoverViewController.hpp"
#include "Driftdial/Cast/ChromecastManager.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/FavoritesManager.hpp"
#include "Driftdial/NowPlaying/MetadataManager.hpp"
#include "Driftdial/Panel/ChannelListRow.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Panel/PanelWindow.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Driftdial/Playback/SleepTimer.hpp"
#include "DriftdialCore/Library/CountryDetection.hpp"
#include "DriftdialCore/Panel/NowPlayingText.hpp"
#include "Platform/Desktop/PlainToolTip.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "WrenlightCore/HotkeyManager.hpp"
#include "WrenlightCore/RadioImageCache.hpp"

namespace driftdial {

namespace {

// The bar's two text lines take its whole width above the row of controls:
// beside them only a word or two would fit.
constexpr int kBarHeight = 80;
// Control buttons are square; the bar's row of them uses this size for both width and height.
constexpr int kButtonSize = 28;
// Both text lines start 12 px in from the left, so the same margin is taken off each side of the
// popup width.
constexpr int kNowPlayingWidth = RadioPanelController::popoverWidth - 2 * 12;
// 80 - 28 - 6 = 46: the buttons end 6 px above the bar's bottom edge, and their top is exactly
// where the second text line ends (6 + 20 + 20 = 46).
constexpr int kButtonTop = kBarHeight - kButtonSize - 6;
// Tall enough for a line whose dash or flag comes from a taller fallback font.
constexpr int kLineHeight = 20;
// The colour of the save-song heart, both while a save runs and once one succeeds.
const QColor kPink(255, 45, 85);

// Catalogue and metadata strings are UTF-8 std::string; this is the single conversion point to Qt
// text.
QString qText(const std::string& utf8) { return QString::fromStdString(utf8); }

// Menus take "&" as a mnemonic marker: double it so names show as they are.
QString literalMenuText(QString name) { return name.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// Wires the process-wide singletons for normal use. cast is a function rather than a pointer, so
// the cast manager singleton is first reached in setupPopover, not at construction. Services left
// empty here (output devices, savers, settings, song identification) stay null, and every caller
// checks them before calling.
RadioPanelController::Dependencies RadioPanelController::Dependencies::shared() {
  Dependencies deps;
  deps.channels = &ChannelStore::shared();
  deps.favorites = &FavoritesManager::shared();
  deps.defaults = &platform::UserDefaults::shared();
  deps.sleepTimer = &SleepTimer::shared();
  deps.cast = []() -> ChromecastManager& { return ChromecastManager::shared(); };
  deps.images = &wrenlight::RadioImageCache::shared();
  deps.metadata = &MetadataManager::shared();
  deps.makeHotkeyManager = [] { return std::make_unique<wrenlight::HotkeyManager>(); };
  deps.locale = [] { return Locale::current(); };
  deps.askSleepDuration = &RadioPanelController::runSleepAlert;
  deps.services.checkUpdates = [] { AppUpdater::shared().checkForUpdates(); };
  deps.services.quit = [] { QApplication::quit(); };
  return deps;
}

// hotkeyManager_ is made from deps_, not from dependencies, because dependencies has already been
// moved into deps_; this relies on deps_ being initialised before hotkeyManager_.
RadioPanelController::RadioPanelController(QSystemTrayIcon* statusItem, AudioPlayer& audioPlayer,
                                           Dependencies dependencies)
    : statusItem_(statusItem),
      audioPlayer_(audioPlayer),
      deps_(std::move(dependencies)),
      hotkeyManager_(deps_.makeHotkeyManager()) {
  // A press starts this single-shot timer and a release stops it. If it runs out while the button
  // is still held, the press counts as long and picks a random channel.
  longPressTimer_.setSingleShot(true);
  longPressTimer_.setInterval(longPressDuration);
  connect(&longPressTimer_, &QTimer::timeout, this, [this] {
    longPressFired_ = true;
    playPauseLongPressed();
  });
  // After a successful save the heart stays filled for heartRestoreDelay, then this timer turns it
  // back to the outline.
  heartRestoreTimer_.setSingleShot(true);
  heartRestoreTimer_.setInterval(heartRestoreDelay);
  connect(&heartRestoreTimer_, &QTimer::timeout, this, [this] {
    heartFilled_ = false;
    updateControlIcons();
  });

  // The player and hotkey manager can call back after this controller is gone; the QPointer turns
  // such a call into a no-op.
  QPointer<RadioPanelController> self(this);
  audioPlayer_.onStateChange = [self] {
    if (!self) return;
    self->updateStatusBar();
    self->updateNowPlayingBar();
    // A hidden panel is not rebuilt here; togglePopover and showAsWindow rebuild the list when
    // they show it.
    if (self->isShown()) self->rebuildChannelList();
  };
  hotkeyManager_->onHotkeyPressed = [self](int slot) {
    if (self) self->hotkeyTriggered(slot);
  };
}

// The player and cast manager can outlive this object, so their callbacks are detached first. The
// panel and the cast popup are created without a Qt parent, so they are deleted here.
RadioPanelController::~RadioPanelController() {
  audioPlayer_.onStateChange = nullptr;
  if (cast_ != nullptr) {
    cast_->onChange = nullptr;
    cast_->onFailedBeforePlaying = nullptr;
  }
  delete castPopover_;
  delete panel_;
}

// Hot key defaults are computed from the catalogue already loaded, before refreshFromServer is
// asked for new data. The home country starts expanded in the list.
void RadioPanelController::start() {
  setupStatusItem();
  setupHotkeyDefaults();
  knownHome_ = homeCountry();
  expandedCountries_.insert(knownHome_);
  deps_.channels->refreshFromServer();
  QPointer<RadioPanelController> self(this);
  deps_.channels->onUpdate = [self] {
    // A panel not built yet lists the new catalogue when it is.
    if (self && self->panel_ != nullptr) self->rebuildChannelList();
  };
  updateStatusBar();
}

// Builds the popup once; every later call returns at once.
void RadioPanelController::loadPanelIfNeeded() {
  if (panel_ != nullptr) return;
  setupPopover();
  updateNowPlayingBar();  // a channel started before the panel existed
}

// A home country stored in the settings wins. Otherwise it is detected from the injected locale,
// or from the current locale when none is injected.
std::string RadioPanelController::homeCountry() const {
  if (auto stored = deps_.defaults->string(QStringLiteral("homeCountry"))) return stored->toStdString();
  return CountryDetection::detectHomeCountry(deps_.locale ? deps_.locale() : Locale::current());
}

bool RadioPanelController::isPlaying() const { return audioPlayer_.isPlaying(); }

// False before the panel exists, as well as while it is hidden.
bool RadioPanelController::isShown() const { return panel_ != nullptr && panel_->isVisible(); }

QString RadioPanelController::currentChannelName() const {
  const auto& channel = audioPlayer_.currentChannel();
  return channel ? qText(channel->name) : QString();
}

// Without a tray icon nothing is set up, and the panel can only be reached through showAsWindow.
void RadioPanelController::setupStatusItem() {
  if (statusItem_ == nullptr) return;
  statusItem_->setIcon(PanelIcons::trayIcon());
  connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click toggles; other activation reasons, such as a context-menu request, are
    // ignored here.
    if (reason == QSystemTrayIcon::Trigger) togglePopover();
  });
}

// Chooses one of four titles. With no channel or country the title is empty. A failed channel gets
// "<failed title> — <channel_failed>". A buffering one is described as not playing and with no
// metadata, followed by "— <channel_buffering>". Otherwise the title shows the play state and the
// current metadata.
void RadioPanelController::updateStatusBar() {
  const auto& channel = audioPlayer_.currentChannel();
  const auto& country = audioPlayer_.currentCountry();
  if (!channel || !country)
    statusTitle_.clear();
  else if (audioPlayer_.hasFailed())
    statusTitle_ = qText(NowPlayingText::failedTitle(*channel, *country)) + QStringLiteral(" \u2014 ") +
                   Strings::localized("channel_failed");
  else if (audioPlayer_.isBuffering())
    statusTitle_ = qText(NowPlayingText::statusTitle(*channel, *country, false, std::nullopt)) +
                   QStringLiteral(" \u2014 ") + Strings::localized("channel_buffering");
  else
    statusTitle_ = qText(NowPlayingText::statusTitle(*channel, *country, isPlaying(), currentMetadata_));
  if (statusItem_ == nullptr) return;
  // A tray shows no text beside its icon: the title is the tooltip. Its
  // leading blank only spaced it from the icon.
  const QString tip = statusTitle_.trimmed();
  // With nothing playing, the tooltip falls back to the application's name.
  statusItem_->setToolTip(tip.isEmpty() ? QStringLiteral("Driftdial") : platform::plainToolTip(tip));
}

// The icon kind is kept as a property so updateControlIcons can redraw every button in a new
// colour. NoFocus keeps the keyboard in the search field. The parent is nowPlayingBar_, so this
// must only run after the bar exists.
QToolButton* RadioPanelController::makeControlButton(PanelIcons::Icon icon, const QString& accessibleName) {
  auto* button = new QToolButton(nowPlayingBar_);
  button->setAutoRaise(true);
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setProperty("panelIcon", static_cast<int>(icon));
  button->setAccessibleName(accessibleName);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Lays the panel out top to bottom: the search row, the channel list (the only part that
// stretches), then the fixed-height now-playing bar.
void RadioPanelController::setupPopover() {
  panel_ = new PanelWindow;
  panel_->onHidden = [this] {
    // A hidden popup's field keeps the keyboard focus, and with it a cursor
    // timer waking the program twice a second for good.
    searchField_->clearFocus();
  };
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* searchRow = new QWidget(panel_);
  auto* searchLayout = new QHBoxLayout(searchRow);
  searchLayout->setContentsMargins(12, 12, 12, 8);
  searchField_ = new QLineEdit(searchRow);
  searchField_->setPlaceholderText(Strings::localized("search_placeholder"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setFixedHeight(24);
  searchField_->setAccessibleName(Strings::localized("search_placeholder"));
  QFont searchFont = searchField_->font();
  searchFont.setPixelSize(13);
  searchField_->setFont(searchFont);
  searchLayout->addWidget(searchField_);
  connect(searchField_, &QLineEdit::textEdited, this, &RadioPanelController::searchTextChanged);
  // While the popup is open it holds the keyboard, so X11 delivers the global
  // hot keys to it, not to their grabs: they are taken here instead.
  searchField_->installEventFilter(this);
  // Keys pressed while the panel itself has focus also reach eventFilter, not only keys typed in
  // the field.
  panel_->installEventFilter(this);
  layout->addWidget(searchRow);

  scrollView_ = new QScrollArea(panel_);
  scrollView_->setFrameShape(QFrame::NoFrame);
  // Clicking a row leaves the keyboard in the search field.
  scrollView_->setFocusPolicy(Qt::NoFocus);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollView_->setWidgetResizable(true);
  scrollView_->viewport()->setAutoFillBackground(false);
  makeStackView();
  scrollView_->setWidget(stackView_);
  layout->addWidget(scrollView_, 1);

  nowPlayingBar_ = new QWidget(panel_);
  nowPlayingBar_->setFixedSize(popoverWidth, kBarHeight);
  nowPlayingBar_->setAutoFillBackground(true);
  QPalette barPalette = nowPlayingBar_->palette();
  QColor barColor = barPalette.color(QPalette::Base);
  // Each colour channel is the mean of Base and Window; for example, a red of 1.0 in Base and 0.8
  // in Window gives 0.9.
  barColor = QColor::fromRgbF(barColor.redF() * 0.5f + barPalette.color(QPalette::Window).redF() * 0.5f,
                              barColor.greenF() * 0.5f + barPalette.color(QPalette::Window).greenF() * 0.5f,
                              barColor.blueF() * 0.5f + barPalette.color(QPalette::Window).blueF() * 0.5f);
  barPalette.setColor(QPalette::Window, barColor);
  nowPlayingBar_->setPalette(barPalette);
  auto* separator = new QFrame(nowPlayingBar_);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Plain);
  // A one-pixel rule across the top of the bar, drawn in the palette's mid colour.
  separator->setGeometry(0, 0, popoverWidth, 1);
  separator->setStyleSheet(QStringLiteral("color: palette(mid);"));

  nowPlayingLabel_ = new QLabel(nowPlayingBar_);
  nowPlayingLabel_->setTextFormat(Qt::PlainText);
  QFont titleFont = nowPlayingLabel_->font();
  titleFont.setPixelSize(12);
  titleFont.setWeight(QFont::Medium);
  nowPlayingLabel_->setFont(titleFont);
  // The title sits 6 px from the bar's top; the second line follows at 6 + 20 = 26 px.
  nowPlayingLabel_->setGeometry(12, 6, kNowPlayingWidth, kLineHeight);
  nowPlayingProgramLabel_ = new QLabel(nowPlayingBar_);
  nowPlayingProgramLabel_->setTextFormat(Qt::PlainText);
  QFont programFont = nowPlayingProgramLabel_->font();
  programFont.setPixelSize(11);
  nowPlayingProgramLabel_->setFont(programFont);
  QPalette secondary = nowPlayingProgramLabel_->palette();
  QColor secondaryText = secondary.color(QPalette::WindowText);
  // The second line is drawn in the same text colour at 60 % opacity.
  secondaryText.setAlphaF(0.6f);
  secondary.setColor(QPalette::WindowText, secondaryText);
  nowPlayingProgramLabel_->setPalette(secondary);
  nowPlayingProgramLabel_->setGeometry(12, 6 + kLineHeight, kNowPlayingWidth, kLineHeight);
  // From the top: a taller fallback line then loses only space below, never the tops of letters.
  nowPlayingProgramLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Stays hidden until updateNowPlayingBar has a failure, a buffering note or a song to show.
  nowPlayingProgramLabel_->hide();

  castButton_ = makeControlButton(PanelIcons::Icon::cast, Strings::localized("cast"));
  // Buttons are spaced every 32 px (28 px wide plus a 4 px gap), from x 92 to x 284.
  castButton_->move(92, kButtonTop);
  connect(castButton_, &QToolButton::clicked, this, &RadioPanelController::showCastMenu);

  cast_ = &deps_.cast();
  // The old handler is removed before discovery starts, so a change reported during
  // startDiscoveryIfNeeded reaches no handler; the new one is installed just after.
  cast_->onChange = nullptr;
  cast_->startDiscoveryIfNeeded();
  QPointer<RadioPanelController> self(this);
  cast_->onChange = [self] {
    if (!self) return;
    self->updateCastButton();
    if (self->onCastChange) self->onCastChange();
  };
  // The first cast took over from local playback and nothing plays now: the listener gets it back.
  cast_->onFailedBeforePlaying = [self] {
    // Acts only when castStream recorded that local playback was running when the cast took over,
    // and that record is consumed here either way.
    if (!self || !self->pausedForCast_) return;
    const auto& channel = self->audioPlayer_.currentChannel();
    const bool sameChannel = channel && channel->id == *self->pausedForCast_;
    self->pausedForCast_.reset();
    // Local playback resumes only if the same channel is still current and nothing has restarted
    // it meanwhile.
    if (sameChannel && !self->isPlaying()) self->audioPlayer_.resume();
  };

  routeButton_ = makeControlButton(PanelIcons::Icon::outputDevice, Strings::localized("output_device"));
  routeButton_->move(124, kButtonTop);
  // One menu is kept and refilled by showOutputMenu at each opening.
  outputMenu_ = new QMenu(panel_);
  connect(routeButton_, &QToolButton::clicked, this, &RadioPanelController::showOutputMenu);

  saveSongButton_ = makeControlButton(PanelIcons::Icon::saveSong, Strings::localized("save_song"));
  saveSongButton_->move(156, kButtonTop);
  // Enabled by updateNowPlayingBar only once a song line with an artist is known.
  saveSongButton_->setEnabled(false);
  connect(saveSongButton_, &QToolButton::clicked, this, &RadioPanelController::saveCurrentSong);

  recognitionButton_ = makeControlButton(PanelIcons::Icon::identifySong, Strings::localized("identify_song"));
  recognitionButton_->move(188, kButtonTop);
  connect(recognitionButton_, &QToolButton::clicked, this, &RadioPanelController::identifySong);

  backButton_ = makeControlButton(PanelIcons::Icon::skipBackward, Strings::localized("skip_backward"));
  backButton_->move(220, kButtonTop);
  connect(backButton_, &QToolButton::clicked, this, &RadioPanelController::skipBackward);

  playPauseButton_ = makeControlButton(PanelIcons::Icon::play, Strings::localized("play_pause"));
  playPauseButton_->move(252, kButtonTop);
  // A press clears the long-press flag and starts the timer. Holding the button past
  // longPressDuration fires the timer, which plays a random channel and sets the flag.
  connect(playPauseButton_, &QToolButton::pressed, this, [this] {
    longPressFired_ = false;
    longPressTimer_.start();
  });
  connect(playPauseButton_, &QToolButton::released, this, [this] { longPressTimer_.stop(); });
  // Qt emits clicked after released, so a click that ends a long press finds the flag set and does
  // not toggle; the flag is then cleared for the next press.
  connect(playPauseButton_, &QToolButton::clicked, this, [this] {
    if (!longPressFired_) togglePlayPause();
    longPressFired_ = false;
  });

  forwardButton_ = makeControlButton(PanelIcons::Icon::skipForward, Strings::localized("skip_forward"));
  forwardButton_->move(284, kButtonTop);
  connect(forwardButton_, &QToolButton::clicked, this, &RadioPanelController::skipForward);

  // Hidden until a channel is current, at which point updateNowPlayingBar shows it.
  nowPlayingBar_->hide();
  layout->addWidget(nowPlayingBar_);
  updateCastButton();
  updateControlIcons();
}

// The stretch added last holds a short list at the top of the scroll area instead of spreading its
// rows out.
void RadioPanelController::makeStackView() {
  stackView_ = new QWidget;
  stackView_->setAutoFillBackground(false);
  stackLayout_ = new QVBoxLayout(stackView_);
  stackLayout_->setContentsMargins(0, 0, 0, 0);
  stackLayout_->setSpacing(0);
  stackLayout_->addStretch(1);
}

// Does nothing before setupPopover has built the bar. Icons are recoloured with the bar's text
// colour; the cast button is drawn separately by updateCastButton.
void RadioPanelController::updateControlIcons() {
  if (nowPlayingBar_ == nullptr) return;
  const QColor label = nowPlayingBar_->palette().color(QPalette::WindowText);
  for (QToolButton* button : {routeButton_, recognitionButton_, backButton_, forwardButton_}) {
    button->setIcon(PanelIcons::symbolic(static_cast<PanelIcons::Icon>(button->property("panelIcon").toInt()), label));
  }
  // A channel that waits (for its first sound or its margin) plays as soon as
  // it can: its button pauses it, as it would a playing one.
  playPauseButton_->setIcon(
      PanelIcons::symbolic(audioPlayer_.playsOrWaits() ? PanelIcons::Icon::pause : PanelIcons::Icon::play, label));
  // Pink outline while a save is under way, filled pink once one saved.
  saveSongButton_->setIcon(heartFilled_ ? PanelIcons::symbolic(PanelIcons::Icon::songSaved, kPink)
                                        : PanelIcons::symbolic(PanelIcons::Icon::saveSong, saving_ ? kPink : label));
}

// The first call switches the panel into window mode; from then on, closing the window quits the
// application.
void RadioPanelController::showAsWindow() {
  loadPanelIfNeeded();
  if (!panel_->isUsedAsWindow()) {
    panel_->useAsWindow();
    QPointer<RadioPanelController> self(this);
    panel_->onClosed = [self] {
      if (self) self->quitApp();
    };
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the window on the primary screen's available area, using the fixed popup size rather
    // than the window's current size.
    panel_->move(area.center() - QPoint(popoverWidth / 2, popoverHeight / 2));
  }
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  rebuildChannelList();
  scrollView_->verticalScrollBar()->setValue(0);
  searchField_->setFocus(Qt::ActiveWindowFocusReason);
}

// In window mode a toggle only brings the window forward. As a popup it hides when visible and
// otherwise opens with an empty search, scrolled to the top.
void RadioPanelController::togglePopover() {
  loadPanelIfNeeded();
  if (panel_->isUsedAsWindow()) {
    showAsWindow();  // a window is brought forward, never hidden
    return;
  }
  if (panel_->isVisible()) {
    panel_->hide();
    return;
  }
  // The click on the tray icon that closed the popup arrives here next: it closes, not reopens.
  if (panel_->msSinceHidden() < 250) return;
  // With no tray icon, an empty rectangle is passed as the anchor.
  panel_->showAgainst(statusItem_ != nullptr ? statusItem_->geometry() : QRect());
  // clear() does not emit textEdited, so searchTextChanged does not run; searchQuery_ is reset by
  // hand just after.
  searchField_->clear();
  searchQuery_.clear();
  rebuildChannelList();
  // Favourites and the home country are at the top: every opening starts there.
  scrollView_->verticalScrollBar()->setValue(0);
  searchField_->setFocus(Qt::PopupFocusReason);
}

// Catches Ctrl+Alt+digit key presses in the search field and the panel. Key_1 to Key_9 have
// consecutive codes, so Ctrl+Alt+3 gives slot 2; keys below Key_1 give a negative slot and are
// passed on.
bool RadioPanelController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == searchField_ || watched == panel_)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int slot = key->key() - Qt::Key_1;
    // The keypad modifier is dropped, so digits typed on the keypad select slots too.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier) && slot >= 0 &&
        slot < wrenlight::HotkeyManager::slotCount) {
      hotkeyTriggered(slot);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Connected to textEdited, so it runs only for the user's own typing, not for programmatic clears.
void RadioPanelController::searchTextChanged(const QString& text) {
  searchQuery_ = text;
  rebuildChannelList();
  // A new search shows its first matches, whatever the earlier list's offset.
  scrollView_->verticalScrollBar()->setValue(0);
}

// Visibility, icons and skip buttons are updated even with no channel; the text lines only change
// when both a channel and a country are current.
void RadioPanelController::updateNowPlayingBar() {
  if (nowPlayingBar_ == nullptr) return;
  const auto& channel = audioPlayer_.currentChannel();
  const auto& country = audioPlayer_.currentCountry();
  nowPlayingBar_->setVisible(channel.has_value());
  updateControlIcons();
  // Offered only where a skip acts: a stream without time, or one that failed, has nowhere to go.
  const bool canSkip = audioPlayer_.canSkip();
  backButton_->setEnabled(canSkip);
  forwardButton_->setEnabled(canSkip);
  if (!channel || !country) return;
  const bool failed = audioPlayer_.hasFailed();
  const QString title = qText(failed ? NowPlayingText::failedTitle(*channel, *country)
                                     : NowPlayingText::barTitle(*channel, *country, isPlaying()));
  // The visible title is cut with an ellipsis to the label's width, while the tooltip keeps the
  // full text.
  nowPlayingLabel_->setText(nowPlayingLabel_->fontMetrics().elidedText(title, Qt::ElideRight, kNowPlayingWidth));
  nowPlayingLabel_->setToolTip(platform::plainToolTip(title));
  // A failed or buffering channel says so in the second line, in place of its song.
  const bool buffering = !failed && audioPlayer_.isBuffering();
  // The second line is chosen in this order: failure first, then buffering, then the song line, if
  // there is one.
  const auto song = failed || buffering ? std::nullopt : NowPlayingText::songLine(*channel, currentMetadata_);
  if (failed || buffering || song) {
    const QString line = failed      ? Strings::localized("channel_failed")
                         : buffering ? Strings::localized("channel_buffering")
                                     : qText(song->text);
    nowPlayingProgramLabel_->setText(
        nowPlayingProgramLabel_->fontMetrics().elidedText(line, Qt::ElideRight, kNowPlayingWidth));
    nowPlayingProgramLabel_->setToolTip(platform::plainToolTip(line));
    nowPlayingProgramLabel_->show();
  } else {
    nowPlayingProgramLabel_->clear();
    nowPlayingProgramLabel_->setToolTip(QString());
    nowPlayingProgramLabel_->hide();
  }
  // A failed or buffering channel has no song, so saving stays disabled; a song line without an
  // artist also disables it.
  const bool canSave = song && song->hasArtist;
  saveSongButton_->setEnabled(canSave);
}

// May be called from any thread: the info is copied into a lambda that the event loop runs on this
// object's thread.
void RadioPanelController::updateMetadata(const std::optional<NowPlayingInfo>& info) {
  QMetaObject::invokeMethod(
      this,
      [this, info] {
        const auto& channel = audioPlayer_.currentChannel();
        // A late answer for a channel no longer playing.
        if (info && channel && info->channelId != channel->id) return;
        currentMetadata_ = info;
        updateNowPlayingBar();
        updateStatusBar();
      },
      Qt::QueuedConnection);
}

// Casting is shown whenever the manager reports a non-empty target, using the palette's highlight
// colour. An open cast popup is rebuilt so it shows the same state.
void RadioPanelController::updateCastButton() {
  if (castButton_ == nullptr) return;
  const bool casting = !cast_->castingTo().empty();
  const QColor label = castButton_->palette().color(QPalette::WindowText);
  const QColor accent = castButton_->palette().color(QPalette::Highlight);
  castButton_->setIcon(casting ? PanelIcons::symbolic(PanelIcons::Icon::castActive, accent)
                               : PanelIcons::symbolic(PanelIcons::Icon::cast, label));
  if (castPopover_ != nullptr && castPopover_->isVisible()) castPopoverVC_->rebuild();
}

// Builds the popup once, as a parentless top-level Qt::Popup that the destructor deletes. Later
// calls reuse it, and rebuild and reposition it at each opening.
void RadioPanelController::showCastMenu() {
  if (castPopover_ == nullptr) {
    castPopover_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(castPopover_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The popup is exactly its content's size, growing and shrinking with it while
    // shown (a window's own adjustSize() would make it at least 100 high).
    layout->setSizeConstraint(QLayout::SetFixedSize);
    castPopoverVC_ = new CastPopoverViewController(*cast_, castPopover_);
    layout->addWidget(castPopoverVC_);
    QPointer<RadioPanelController> self(this);
    // The popup asks for the stream through castStream when it starts a cast; after this
    // controller is gone it gets nothing.
    castPopoverVC_->streamProvider = [self]() -> std::optional<CastPopoverViewController::Stream> {
      if (!self) return std::nullopt;
      return self->castStream();
    };
  }
  // A discovery that failed (no Avahi daemon, say) is tried again at each opening.
  cast_->startDiscoveryIfNeeded();
  // Built now rather than at its first showing, so the popup is placed at its real size.
  castPopoverVC_->loadViewIfNeeded();
  castPopoverVC_->rebuild();
  castPopover_->adjustSize();
  const QRect anchor(castButton_->mapToGlobal(QPoint(0, 0)), castButton_->size());
  // Placed against the cast button in global coordinates; if the button has no screen, a fixed
  // 1280 × 800 area stands in.
  castPopover_->move(PanelWindow::placement(
      anchor, castPopover_->sizeHint(),
      castButton_->screen() ? castButton_->screen()->availableGeometry() : QRect(0, 0, 1280, 800)));
  castPopover_->show();
}

// Returns nothing when no channel is current or the channel has no URL. The title prefers the
// metadata title, falling back to the channel name.
std::optional<CastPopoverViewController::Stream> RadioPanelController::castStream() {
  const auto& channel = audioPlayer_.currentChannel();
  if (!channel) return std::nullopt;
  const auto url = channel->url();
  if (!url) return std::nullopt;
  const QString title = currentMetadata_ ? qText(currentMetadata_->title) : qText(channel->name);
  CastPopoverViewController::Stream stream{QUrl(qText(std::string(url->buffer()))), title, channel->isHLS};
  // Records which channel is being cast, so castsChannel can tick its row.
  castChannel_ = channel->id;
  if (cast_ != nullptr && cast_->castingTo().empty()) {
    // Only a cast starting from idle records whether local playback was running;
    // onFailedBeforePlaying uses that record to resume the listener's audio.
    if (cast_->isIdle()) pausedForCast_ = audioPlayer_.playsOrWaits() ? std::optional(channel->id) : std::nullopt;
    // The cast takes over what is heard: the pause silences nothing the listener hears.
    handingOverToCast_ = true;
    audioPlayer_.pause();
    handingOverToCast_ = false;
  }
  return stream;
}

bool RadioPanelController::castsChannel(const std::string& channelId) const {
  // A start under way counts: its row is ticked, and a device that does not play unticks it.
  return cast_ != nullptr && (handingOverToCast_ || !cast_->isIdle()) && castChannel_ == channelId;
}

// Refills the menu at each opening. The first entry is the default output, with an empty id, so it
// is the checked one when no current device is reported. The actions form a group, so at most one
// is checked.
void RadioPanelController::showOutputMenu() {
  outputMenu_->clear();
  const Services& services = deps_.services;
  const std::vector<platform::AudioOutputDevice> listed =
      services.outputDevices ? services.outputDevices() : std::vector<platform::AudioOutputDevice>();
  const QString current = services.currentOutputDevice ? services.currentOutputDevice(listed) : QString();
  std::vector<std::pair<QString, QString>> devices{{Strings::localized("output_device_default"), QString()}};
  // Each device is shown by its name and identified by its sink description.
  for (const auto& output : listed) devices.emplace_back(qText(output.name), qText(output.sinkDescription));
  auto* group = new QActionGroup(outputMenu_);
  for (const auto& [name, id] : devices) {
    QAction* action = outputMenu_->addAction(literalMenuText(name));
    action->setCheckable(true);
    action->setChecked(id == current);
    action->setData(id);
    group->addAction(action);
    // The id and name are copied into the lambda, because the devices vector is gone by the time
    // the action fires.
    connect(action, &QAction::triggered, this, [this, id = id, name = name] {
      if (deps_.services.selectOutputDevice) deps_.services.selectOutputDevice(id, name);
    });
  }
  outputMenu_->popup(routeButton_->mapToGlobal(QPoint(0, routeButton_->height())));
}

// Needs a non-empty artist and title in the current metadata; without them it does nothing.
void RadioPanelController::saveCurrentSong() {
  // One save at a time: each opens a catalogue search and a browser page.
  if (saving_) return;
  if (!currentMetadata_ || !currentMetadata_->artist || currentMetadata_->artist->empty() ||
      currentMetadata_->title.empty()) {
    return;
  }
  runSaveSong(qText(*currentMetadata_->artist), qText(currentMetadata_->title));
}

// Runs detached. saved becomes true if either saver reports success, and the button goes back to
// its plain outline only after both have finished.
QCoro::Task<> RadioPanelController::runSaveSong(QString artist, QString title) {
  QPointer<RadioPanelController> self(this);
  // Both saves start before either is awaited, so they run side by side.
  std::optional<QCoro::Task<bool>> spotify;
  std::optional<QCoro::Task<bool>> appleMusic;
  if (deps_.services.saveToSpotify) spotify.emplace(deps_.services.saveToSpotify(artist, title));
  if (deps_.services.saveToAppleMusic) appleMusic.emplace(deps_.services.saveToAppleMusic(artist, title));
  saving_ = true;
  // Working shows even while the last save's pink lasts.
  heartRestoreTimer_.stop();
  heartFilled_ = false;
  saveSongButton_->setToolTip(Strings::localized("save_song_working"));
  updateControlIcons();
  bool saved = false;
  if (spotify) saved = co_await *spotify;
  // The await comes before the ||, so the second task is always awaited, even when the first
  // already succeeded (true then false still gives true).
  if (appleMusic) saved = co_await *appleMusic || saved;
  // The controller may have been destroyed during the awaits; nothing of it is touched then.
  if (!self) co_return;
  saving_ = false;
  updateControlIcons();
  // The pink heart says the song was saved: only a saver that did earns it.
  if (!saved) {
    // The failure message depends on whether settingsConnectSavers is present and returns true.
    const bool canConnect = deps_.services.settingsConnectSavers && deps_.services.settingsConnectSavers();
    const QString why = Strings::localized(canConnect ? "save_song_failed" : "save_song_failed_no_connections");
    saveSongButton_->setToolTip(why);
    // The reason is also shown at once below the button, but only while the button is on screen.
    if (saveSongButton_->isVisible())
      QToolTip::showText(saveSongButton_->mapToGlobal(QPoint(0, saveSongButton_->height())), why, saveSongButton_);
    co_return;
  }
  saveSongButton_->setToolTip(QString());
  heartFilled_ = true;
  updateControlIcons();
  heartRestoreTimer_.start();
}

// Both skip buttons are disabled when the player says it cannot skip.
void RadioPanelController::skipBackward() { audioPlayer_.skip(-AudioPlayer::skipInterval); }

void RadioPanelController::skipForward() { audioPlayer_.skip(AudioPlayer::skipInterval); }

void RadioPanelController::togglePlayPause() {
  // After a manual play or pause, a failed cast no longer resumes local playback.
  pausedForCast_.reset();  // the listener's own choice stands
  if (audioPlayer_.playsOrWaits()) {
    audioPlayer_.pause();
  } else {
    audioPlayer_.resume();
  }
}

void RadioPanelController::playPauseLongPressed() { audioPlayer_.playRandomChannel(); }

void RadioPanelController::identifySong() {
  if (deps_.services.identifySong) deps_.services.identifySong(currentChannelName());
}

// Returns the index of the pressed button, 0 to 3, or -1 when the dialog is dismissed. The titles
// line up with kMinutes in showSleepMenu.
int RadioPanelController::runSleepAlert() {
  QMessageBox alert;
  alert.setText(Strings::localized("sleep_timer"));
  const QStringList titles{QStringLiteral("15 min"), QStringLiteral("30 min"), QStringLiteral("1 h"),
                           QStringLiteral("2 h")};
  std::vector<QPushButton*> buttons;
  for (const QString& title : titles) buttons.push_back(alert.addButton(title, QMessageBox::AcceptRole));
  alert.setDefaultButton(buttons.front());
  // QMessageBox ignores Escape and its close button unless it has an escape
  // button: a hidden one lets both dismiss it without a fifth choice on show.
  QPushButton* dismiss = alert.addButton(QMessageBox::Cancel);
  dismiss->hide();
  alert.setEscapeButton(dismiss);
  alert.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (alert.clickedButton() == buttons[i]) return static_cast<int>(i);
  }
  return -1;
}

// Maps the answer to minutes, so index 2 gives 60. The timer reads and sets the volume through a
// QPointer, reading 1.0 once the player or its backend is gone.
void RadioPanelController::showSleepMenu() {
  constexpr int kMinutes[] = {15, 30, 60, 120};
  const int response = deps_.askSleepDuration ? deps_.askSleepDuration() : -1;
  // Dismissed: the listener chose no timer.
  if (response < 0 || response >= int(std::size(kMinutes))) return;
  const int minutes = kMinutes[response];
  QPointer<AudioPlayer> player(&audioPlayer_);
  deps_.sleepTimer->setPlayer(SleepTimer::PlayerVolume{
      &audioPlayer_, [player] { return player && player->player() ? player->player()->volume() : 1.0f; },
      [player](float volume) {
        if (player && player->player()) player->player()->setVolume(volume);
      }});
  deps_.sleepTimer->start(minutes);
  // Rebuilt so the list reflects the timer that is now running.
  rebuildChannelList();
}

void RadioPanelController::cancelSleepTimer() {
  deps_.sleepTimer->cancel();
  rebuildChannelList();
}

// A popup is hidden before settings open; a panel in window mode stays where it is.
void RadioPanelController::openSettings() {
  if (panel_ != nullptr && !panel_->isUsedAsWindow()) panel_->hide();
  if (deps_.services.openSettings) deps_.services.openSettings();
}

void RadioPanelController::checkUpdates() {
  if (deps_.services.checkUpdates) deps_.services.checkUpdates();
}

void RadioPanelController::quitApp() {
  if (deps_.services.quit) deps_.services.quit();
}

// Defaults the hot keys to at most the first three "national" channels of the home country, in
// catalogue order. If that country is missing, the list is empty.
void RadioPanelController::setupHotkeyDefaults() {
  const std::string home = homeCountry();
  QStringList ids;
  for (const Country& country : deps_.channels->countries()) {
    if (country.code != home) continue;
    for (const Channel& channel : country.channels) {
      if (channel.category == "national" && ids.size() < 3) ids.push_back(qText(channel.id));
    }
    break;
  }
  hotkeyManager_->setDefaults(ids);
}

// Does nothing for an empty slot or an id that is not in the catalogue. The current channel is
// toggled; any other channel starts playing with the country it was found in.
void RadioPanelController::hotkeyTriggered(int slot) {
  const auto id = hotkeyManager_->channelId(slot);
  if (!id) return;
  const std::string wanted = id->toStdString();
  for (const Country& country : deps_.channels->countries()) {
    for (const Channel& channel : country.channels) {
      if (channel.id != wanted) continue;
      const auto& current = audioPlayer_.currentChannel();
      if (current && current->id == wanted) {
        togglePlayPause();
      } else {
        audioPlayer_.play(channel, country);
      }
      return;
    }
  }
}

}  // namespace driftdial
