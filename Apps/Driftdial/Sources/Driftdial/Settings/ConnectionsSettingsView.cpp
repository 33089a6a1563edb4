#include "Driftdial/Settings/ConnectionsSettingsView.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(status, 1);
  // Keeps its own width when the status beside it is hidden.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(button, 0, Qt::AlignRight);
  return row;
}

QGroupBox* makeSection(QVBoxLayout& column, const char* titleKey, QWidget* row, QWidget* parent) {
  auto* box = new QGroupBox(Strings::localized(titleKey), parent);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(row);
  column.addWidget(box);
  return box;
}

void showStatus(QLabel& label, const QString& text, bool secondary) {
  label.setText(text);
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
      spotifyStatus_(SettingsPaneLayout::makeLabel(QString(), this)),
      spotifyButton_(new QPushButton(this)),
      appleMusicStatus_(SettingsPaneLayout::makeLabel(QString(), this)),
      appleMusicButton_(new QPushButton(this)) {
  QVBoxLayout* column = SettingsPaneLayout::makeColumn(*this);
  makeSection(*column, "Last.fm", makeRow(lastfmStatus_, lastfmButton_, this), this);
  makeSection(*column, "Spotify", makeRow(spotifyStatus_, spotifyButton_, this), this);

  auto* appleRow = new QWidget(this);
  auto* appleLayout = new QVBoxLayout(appleRow);
  appleLayout->setContentsMargins(0, 0, 0, 0);
  QLabel* description = SettingsPaneLayout::makeLabel(Strings::localized("settings_applemusic_description"), appleRow);
  description->setWordWrap(true);
  QFont callout = description->font();
  callout.setPointSizeF(callout.pointSizeF() * 0.92);
  description->setFont(callout);
  SettingsPaneLayout::makeSecondary(*description);
  appleLayout->addWidget(description);
  appleLayout->addWidget(makeRow(appleMusicStatus_, appleMusicButton_, appleRow));
  makeSection(*column, "Apple Music", appleRow, this);

  appleMusicButton_->setText(Strings::localized("settings_applemusic_authorize"));
  appleMusicAuthorized_ = readAppleMusicAuthorization();

  connect(lastfmButton_, &QPushButton::clicked, this, &ConnectionsSettingsView::lastfmClicked);
  connect(spotifyButton_, &QPushButton::clicked, this, &ConnectionsSettingsView::spotifyClicked);
  connect(appleMusicButton_, &QPushButton::clicked, this, [this] { QCoro::connect(requestAppleMusic(), this, [] {}); });
  connect(&defaults_, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
    if (key == SettingsKeys::lastfmUsername) showLastfm();
    if (key == SettingsKeys::spotifyUsername) showSpotify();
  });
  showLastfm();
  showSpotify();
  showAppleMusic();
}

void ConnectionsSettingsView::showLastfm() {
  const QString name = defaults_.string(SettingsKeys::lastfmUsername).value_or(QString());
  if (name.isEmpty()) {
    showStatus(*lastfmStatus_, Strings::localized("settings_lastfm_not_connected"), true);
    lastfmButton_->setText(Strings::localized("settings_lastfm_connect"));
  } else {
    showStatus(*lastfmStatus_, Strings::format("settings_lastfm_connected", {name}), false);
    lastfmButton_->setText(Strings::localized("settings_lastfm_disconnect"));
  }
}

void ConnectionsSettingsView::showSpotify() {
  const QString name = defaults_.string(SettingsKeys::spotifyUsername).value_or(QString());
  const bool configured = services_.spotifyIsConfigured && services_.spotifyIsConfigured();
  // A stored account can still be disconnected; without keys there is nothing to log in to.
  spotifyButton_->setVisible(configured || !name.isEmpty());
  if (name.isEmpty()) {
    showStatus(*spotifyStatus_,
               Strings::localized(configured ? "settings_spotify_not_connected" : "settings_spotify_not_configured"),
               true);
    spotifyButton_->setText(Strings::localized("settings_spotify_connect"));
  } else {
    showStatus(*spotifyStatus_, Strings::format("settings_spotify_connected", {name}), false);
    spotifyButton_->setText(Strings::localized("settings_spotify_disconnect"));
  }
}

void ConnectionsSettingsView::showAppleMusic() {
  showStatus(*appleMusicStatus_,
             appleMusicAuthorized_ ? Strings::localized("settings_applemusic_authorized") : QString(), true);
  appleMusicStatus_->setVisible(appleMusicAuthorized_);
  appleMusicButton_->setVisible(!appleMusicAuthorized_);
}

void ConnectionsSettingsView::lastfmClicked() {
  if (defaults_.string(SettingsKeys::lastfmUsername).value_or(QString()).isEmpty()) {
    if (services_.lastfmStartAuth) services_.lastfmStartAuth();
    return;
  }
  // The keychain may take until its deadline to answer: the row does not wait for it.
  keychain_.removeInBackground(SettingsKeys::lastfmSessionKeyItem);
  defaults_.remove(SettingsKeys::lastfmUsername);
  showLastfm();
}

void ConnectionsSettingsView::spotifyClicked() {
  if (defaults_.string(SettingsKeys::spotifyUsername).value_or(QString()).isEmpty()) {
    if (services_.spotifyStartAuth) services_.spotifyStartAuth();
    return;
  }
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
  appleMusicAuthorized_ = readAppleMusicAuthorization();
  showAppleMusic();
}

bool ConnectionsSettingsView::readAppleMusicAuthorization() const {
  return services_.appleMusicIsAuthorized && services_.appleMusicIsAuthorized();
}

void ConnectionsSettingsView::showEvent(QShowEvent* event) {
  appleMusicAuthorized_ = readAppleMusicAuthorization();
  showAppleMusic();
  QWidget::showEvent(event);
}

}  // namespace driftdial
