/*
 * Builds the Connections pane's three group boxes and keeps each row's status text and button in
 * step with the stored user names and the injected service callbacks. A click either starts a
 * login coroutine or disconnects and redraws, and the defaults' valueChanged signal redraws
 * Last.fm and Spotify whenever their user-name keys change. startLogin and requestAppleMusic run
 * unawaited and check a QPointer after each wait, since the pane can be destroyed meanwhile. Each
 * login notice carries its own try counter, so only the latest attempt's unopened page is shown.
 */
#include "Driftdial/Settings/ConnectionsSettingsView.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/SettingsPaneLayout.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

// A row of a status text and its button, the button at the right edge.
QWidget* makeRow(QLabel* status, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  // Zero margins let the row line up with its group box's other rows; the status takes stretch 1,
  // so it fills whatever width the button leaves.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(status, 1);
  // Keeps its own width when the status beside it is hidden.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(button, 0, Qt::AlignRight);
  return row;
}

QGroupBox* makeSection(QVBoxLayout& column, const char* titleKey, std::initializer_list<QWidget*> rows,
                       QWidget* parent) {
  // The title goes through Strings::localized, so callers pass the service names as keys; the box
  // is added to the column and also returned.
  auto* box = new QGroupBox(Strings::localized(titleKey), parent);
  auto* layout = new QVBoxLayout(box);
  for (QWidget* row : rows) layout->addWidget(row);
  column.addWidget(box);
  return box;
}

void showStatus(QLabel& label, const QString& text, bool secondary) {
  label.setText(text);
  // The palette is reset before each text, so a label made secondary for "not connected" looks
  // normal again once a user name is shown.
  label.setPalette(QPalette());
  if (secondary) SettingsPaneLayout::makeSecondary(label);
}

}  // namespace

ConnectionsSettingsView::ConnectionsSettingsView(platform::UserDefaults& defaults, KeychainStore& keychain,
                                                 Services services, QWidget* parent)
    : QWidget(parent),
      defaults_(defaults),
      keychain_(keychain),
      services_(std::move(services)),
      lastfmStatus_(SettingsPaneLayout::makeLabel(QString(), this)),
      lastfmButton_(new QPushButton(this)),
      lastfmLogin_(makeLoginPageNotice(this)),
      spotifyStatus_(SettingsPaneLayout::makeLabel(QString(), this)),
      spotifyButton_(new QPushButton(this)),
      spotifyLogin_(makeLoginPageNotice(this)),
      appleMusicDescription_(
          SettingsPaneLayout::makeLabel(Strings::localized("settings_applemusic_description"), this)),
      appleMusicStatus_(SettingsPaneLayout::makeLabel(QString(), this)),
      appleMusicButton_(new QPushButton(this)) {
  QVBoxLayout* column = SettingsPaneLayout::makeColumn(*this);
  makeSection(*column, "Last.fm", {makeRow(lastfmStatus_, lastfmButton_, this), lastfmLogin_.box}, this);
  makeSection(*column, "Spotify", {makeRow(spotifyStatus_, spotifyButton_, this), spotifyLogin_.box}, this);

  appleMusicDescription_->setWordWrap(true);
  QFont callout = appleMusicDescription_->font();
  callout.setPointSizeF(callout.pointSizeF() * 0.92);
  appleMusicDescription_->setFont(callout);
  SettingsPaneLayout::makeSecondary(*appleMusicDescription_);
  makeSection(*column, "Apple Music", {appleMusicDescription_, makeRow(appleMusicStatus_, appleMusicButton_, this)},
              this);

  appleMusicButton_->setText(Strings::localized("settings_applemusic_authorize"));
  // Read before the first showAppleMusic below, which draws from this cached flag rather than
  // asking the service.
  appleMusicAuthorized_ = readAppleMusicAuthorization();

  connect(lastfmButton_, &QPushButton::clicked, this, &ConnectionsSettingsView::lastfmClicked);
  connect(spotifyButton_, &QPushButton::clicked, this, &ConnectionsSettingsView::spotifyClicked);
  // The coroutine is started and left to finish on its own; the empty callback ties its completion
  // to this pane as context.
  connect(appleMusicButton_, &QPushButton::clicked, this, [this] { QCoro::connect(requestAppleMusic(), this, [] {}); });
  // Only the two user-name keys redraw a row; Apple Music has no defaults key here and is
  // refreshed by showEvent and requestAppleMusic instead.
  connect(&defaults_, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
    if (key == SettingsKeys::lastfmUsername) showLastfm();
    if (key == SettingsKeys::spotifyUsername) showSpotify();
  });
  showLastfm();
  showSpotify();
  showAppleMusic();
}

ConnectionsSettingsView::LoginPageNotice ConnectionsSettingsView::makeLoginPageNotice(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QLabel* notice = SettingsPaneLayout::makeLabel(Strings::localized("settings_login_no_browser"), box);
  notice->setWordWrap(true);
  auto* page = new QLineEdit(box);
  // Read-only but selectable: the address is there to be copied into a browser.
  page->setReadOnly(true);
  layout->addWidget(notice);
  layout->addWidget(page);
  box->hide();
  // tries starts at 0, and the box stays hidden until startLogin has an unopened page to show.
  return {box, notice, page, 0};
}

void ConnectionsSettingsView::hideLoginPage(LoginPageNotice& login) {
  login.box->hide();
  // Clearing the address too keeps an old login page out of the field when the box is shown again.
  login.page->clear();
}

QCoro::Task<void> ConnectionsSettingsView::startLogin(const StartLogin& start, LoginPageNotice& login,
                                                      QString usernameKey) {
  // Bumped first, even when there is no start function, so any earlier try still waiting sees a
  // different count and drops its answer: clicks giving tries 1 then 2 mean the reply to try 1,
  // arriving later, finds 2 and returns.
  const unsigned attempt = ++login.tries;
  hideLoginPage(login);
  if (!start) co_return;
  QPointer<ConnectionsSettingsView> self(this);
  auto starting = start();
  const std::optional<QUrl> unopened = co_await starting;
  // The opener may take seconds to answer: the pane can be gone, tried again or connected by then.
  if (!self || !unopened || attempt != login.tries) co_return;
  // A stored user name means the login finished while this waited, so there is nothing left to
  // open by hand.
  if (!defaults_.string(usernameKey).value_or(QString()).isEmpty()) co_return;
  // Fully encoded so the text pastes into a browser as one address; the cursor at 0 shows the
  // start of a long address rather than its end.
  login.page->setText(unopened->toString(QUrl::FullyEncoded));
  login.page->setCursorPosition(0);
  login.box->show();
}

void ConnectionsSettingsView::showLastfm() {
  const QString name = defaults_.string(SettingsKeys::lastfmUsername).value_or(QString());
  // While not connected, a login page already shown is left as it is, so its address stays until
  // the next try.
  if (name.isEmpty()) {
    showStatus(*lastfmStatus_, Strings::localized("settings_lastfm_not_connected"), true);
    lastfmButton_->setText(Strings::localized("settings_lastfm_connect"));
  } else {
    hideLoginPage(lastfmLogin_);
    showStatus(*lastfmStatus_, Strings::format("settings_lastfm_connected", {name}), false);
    lastfmButton_->setText(Strings::localized("settings_lastfm_disconnect"));
  }
}

void ConnectionsSettingsView::showSpotify() {
  const QString name = defaults_.string(SettingsKeys::spotifyUsername).value_or(QString());
  // An empty spotifyIsConfigured reads as not configured, the same as one answering false.
  const bool configured = services_.spotifyIsConfigured && services_.spotifyIsConfigured();
  // A stored account can still be disconnected; without keys there is nothing to log in to.
  spotifyButton_->setVisible(configured || !name.isEmpty());
  if (name.isEmpty()) {
    showStatus(*spotifyStatus_,
               Strings::localized(configured ? "settings_spotify_not_connected" : "settings_spotify_not_configured"),
               true);
    spotifyButton_->setText(Strings::localized("settings_spotify_connect"));
  } else {
    hideLoginPage(spotifyLogin_);
    showStatus(*spotifyStatus_, Strings::format("settings_spotify_connected", {name}), false);
    spotifyButton_->setText(Strings::localized("settings_spotify_disconnect"));
  }
}

void ConnectionsSettingsView::showAppleMusic() {
  const bool configured = services_.appleMusicIsConfigured && services_.appleMusicIsConfigured();
  // Off: no word of what the heart would find, and nothing to authorise.
  appleMusicDescription_->setVisible(configured);
  if (!configured) {
    showStatus(*appleMusicStatus_, Strings::localized("settings_applemusic_not_configured"), true);
    appleMusicStatus_->setVisible(true);
    appleMusicButton_->setVisible(false);
    return;
  }
  // Authorized shows the status and hides the button; not yet authorized shows only the button,
  // with the status emptied.
  showStatus(*appleMusicStatus_,
             appleMusicAuthorized_ ? Strings::localized("settings_applemusic_authorized") : QString(), true);
  appleMusicStatus_->setVisible(appleMusicAuthorized_);
  appleMusicButton_->setVisible(!appleMusicAuthorized_);
}

void ConnectionsSettingsView::lastfmClicked() {
  if (defaults_.string(SettingsKeys::lastfmUsername).value_or(QString()).isEmpty()) {
    QCoro::connect(startLogin(services_.lastfmStartAuth, lastfmLogin_, SettingsKeys::lastfmUsername), this, [] {});
    return;
  }
  // The keychain may take until its deadline to answer: the row does not wait for it.
  keychain_.removeInBackground(SettingsKeys::lastfmSessionKeyItem);
  defaults_.remove(SettingsKeys::lastfmUsername);
  // Redrawn directly rather than waiting for the defaults' signal, so the row changes within the
  // same click.
  showLastfm();
}

void ConnectionsSettingsView::spotifyClicked() {
  if (defaults_.string(SettingsKeys::spotifyUsername).value_or(QString()).isEmpty()) {
    QCoro::connect(startLogin(services_.spotifyStartAuth, spotifyLogin_, SettingsKeys::spotifyUsername), this, [] {});
    return;
  }
  // The saver owns Spotify's tokens and names; with no disconnect function the stored name stays
  // and the row keeps showing connected.
  if (services_.spotifyDisconnect) services_.spotifyDisconnect();
  showSpotify();
}

QCoro::Task<void> ConnectionsSettingsView::requestAppleMusic() {
  if (!services_.appleMusicRequestAuthorization) co_return;
  QPointer<ConnectionsSettingsView> self(this);
  auto asking = services_.appleMusicRequestAuthorization();
  co_await asking;
  // The pane lives with the window, but the answer may take as long as the user likes.
  if (!self) co_return;
  // Re-read whatever the user answered; only this value decides what the section shows next.
  appleMusicAuthorized_ = readAppleMusicAuthorization();
  showAppleMusic();
}

bool ConnectionsSettingsView::readAppleMusicAuthorization() const {
  return services_.appleMusicIsAuthorized && services_.appleMusicIsAuthorized();
}

void ConnectionsSettingsView::showEvent(QShowEvent* event) {
  // Nothing else in the pane learns of an authorization change made elsewhere, so each show
  // re-reads it before the base handler runs.
  appleMusicAuthorized_ = readAppleMusicAuthorization();
  showAppleMusic();
  QWidget::showEvent(event);
}

}  // namespace driftdial
