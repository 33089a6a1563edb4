#pragma once

#include <QWidget>
#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace platform {
class UserDefaults;
}

namespace driftdial {

class KeychainStore;

// The Connections pane: Last.fm, Spotify and Apple Music. A service shows as
// connected while its user name is stored in the defaults, and follows that key
// while the pane exists, so a login finishing in the browser switches the row at
// once. Disconnecting Last.fm removes the keychain session (on the keychain
// store's thread, so the pane never waits for it) and the user name;
// Spotify's disconnect is the saver's own; without client keys Spotify offers
// no login, only a line that says it is not set up. Apple Music's authorization is read
// each time the pane is shown and after a request returns.
// Main thread; borrows the defaults and the keychain store.
class ConnectionsSettingsView : public QWidget {
  Q_OBJECT
 public:
  // What the pane asks of the music services; an empty function does nothing
  // (and reads as "not authorised").
  struct Services {
    std::function<void()> lastfmStartAuth;
    std::function<void()> spotifyStartAuth;
    std::function<void()> spotifyDisconnect;
    // Whether this copy has Spotify client keys; without them the row says so and offers no login.
    std::function<bool()> spotifyIsConfigured;
    std::function<bool()> appleMusicIsAuthorized;
    // Asks the user; the pane reads appleMusicIsAuthorized() once it returns.
    std::function<QCoro::Task<void>()> appleMusicRequestAuthorization;
  };

  ConnectionsSettingsView(platform::UserDefaults& defaults, KeychainStore& keychain, Services services,
                          QWidget* parent = nullptr);

  QLabel& lastfmStatus() const { return *lastfmStatus_; }
  QPushButton& lastfmButton() const { return *lastfmButton_; }
  QLabel& spotifyStatus() const { return *spotifyStatus_; }
  QPushButton& spotifyButton() const { return *spotifyButton_; }
  QLabel& appleMusicStatus() const { return *appleMusicStatus_; }
  QPushButton& appleMusicButton() const { return *appleMusicButton_; }
  bool appleMusicAuthorized() const { return appleMusicAuthorized_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showLastfm();
  void showSpotify();
  void showAppleMusic();
  void lastfmClicked();
  void spotifyClicked();
  QCoro::Task<void> requestAppleMusic();
  bool readAppleMusicAuthorization() const;

  platform::UserDefaults& defaults_;
  KeychainStore& keychain_;
  Services services_;
  bool appleMusicAuthorized_ = false;
  QLabel* lastfmStatus_;
  QPushButton* lastfmButton_;
  QLabel* spotifyStatus_;
  QPushButton* spotifyButton_;
  QLabel* appleMusicStatus_;
  QPushButton* appleMusicButton_;
};

}  // namespace driftdial
