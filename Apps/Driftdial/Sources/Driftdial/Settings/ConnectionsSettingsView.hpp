#pragma once

#include <QUrl>
#include <QWidget>
#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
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
// no login, only a line that says it is not set up. A login page the desktop
// could not open is shown under its row as an address to open by hand, until
// the next try or the login. Apple Music without a catalogue says it is off
// and offers nothing; otherwise its authorization is read each time the pane
// is shown and after a request returns.
// Main thread; borrows the defaults and the keychain store.
class ConnectionsSettingsView : public QWidget {
  Q_OBJECT
 public:
  // Starts a browser login; answers the login page when no browser could open it.
  using StartLogin = std::function<QCoro::Task<std::optional<QUrl>>()>;

  // What the pane asks of the music services; an empty function does nothing
  // (and reads as "not set up" or "not authorised").
  struct Services {
    StartLogin lastfmStartAuth;
    StartLogin spotifyStartAuth;
    std::function<void()> spotifyDisconnect;
    // Whether this copy has Spotify client keys; without them the row says so and offers no login.
    std::function<bool()> spotifyIsConfigured;
    // Whether the catalogue behind Apple Music is set up; without it the section says the service is off.
    std::function<bool()> appleMusicIsConfigured;
    std::function<bool()> appleMusicIsAuthorized;
    // Asks the user; the pane reads appleMusicIsAuthorized() once it returns.
    std::function<QCoro::Task<void>()> appleMusicRequestAuthorization;
  };

  ConnectionsSettingsView(platform::UserDefaults& defaults, KeychainStore& keychain, Services services,
                          QWidget* parent = nullptr);

  QLabel& lastfmStatus() const { return *lastfmStatus_; }
  QPushButton& lastfmButton() const { return *lastfmButton_; }
  // The line under the row saying the login page could not be opened, and that page's address.
  QLabel& lastfmLoginNotice() const { return *lastfmLogin_.notice; }
  QLineEdit& lastfmLoginPage() const { return *lastfmLogin_.page; }
  QLabel& spotifyStatus() const { return *spotifyStatus_; }
  QPushButton& spotifyButton() const { return *spotifyButton_; }
  QLabel& spotifyLoginNotice() const { return *spotifyLogin_.notice; }
  QLineEdit& spotifyLoginPage() const { return *spotifyLogin_.page; }
  QLabel& appleMusicDescription() const { return *appleMusicDescription_; }
  QLabel& appleMusicStatus() const { return *appleMusicStatus_; }
  QPushButton& appleMusicButton() const { return *appleMusicButton_; }
  bool appleMusicAuthorized() const { return appleMusicAuthorized_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A login page the browser did not open: a line saying so and the address, hidden until needed.
  struct LoginPageNotice {
    QWidget* box;
    QLabel* notice;
    QLineEdit* page;
    // Counts the tries, so that only the latest one's answer is shown.
    unsigned tries = 0;
  };

  static LoginPageNotice makeLoginPageNotice(QWidget* parent);
  static void hideLoginPage(LoginPageNotice& login);
  QCoro::Task<void> startLogin(const StartLogin& start, LoginPageNotice& login, QString usernameKey);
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
  LoginPageNotice lastfmLogin_;
  QLabel* spotifyStatus_;
  QPushButton* spotifyButton_;
  LoginPageNotice spotifyLogin_;
  QLabel* appleMusicDescription_;
  QLabel* appleMusicStatus_;
  QPushButton* appleMusicButton_;
};

}  // namespace driftdial
