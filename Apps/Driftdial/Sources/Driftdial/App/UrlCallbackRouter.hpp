#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QCoroTask>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace driftdial {

class LastFMScrobbler;
class LoginAlertPresenter;
class SpotifySaver;

// UrlCallbackRouter: where the browser logins come back. The application
// delegate hands it every URL the desktop asks it to open (the first start's
// arguments and those forwarded by later starts): driftdial://lastfm?token=…
// completes the Last.fm login, driftdial://spotify?code=…&state=… the Spotify
// one, each followed by the login alert. A callback counts only while a login
// started by this process is pending (and, for Spotify, with its state value);
// any other URL is ignored quietly. Scheme and host are compared exactly as
// written, so URLs come as their text (QUrl would lower both). One console
// line per URL names its host and outcome, never its query.
//
// Main thread only. Each accepted callback runs its own task owned by the
// router; the borrowed services, defaults and presenter must outlive it.
class UrlCallbackRouter : public QObject {
  Q_OBJECT
 public:
  UrlCallbackRouter(LastFMScrobbler& lastfm, SpotifySaver& spotify, platform::UserDefaults& defaults,
                    LoginAlertPresenter& alerts, QObject* parent = nullptr);

  // Over the shared services and a message-box presenter; made on first use.
  static UrlCallbackRouter& shared();

  // Handles each URL text in order.
  void open(const QStringList& urls);
  void open(const QString& url);

  // The host as written in an absolute URL's text ("" when it has none).
  static QStringView writtenHost(QStringView url);

  // The percent-decoded value of the first query item named exactly `name`;
  // nullopt when there is none or it has no "=" ("token=" gives an empty value).
  static std::optional<QString> firstQueryValue(const QUrl& url, QStringView name);

 private:
  void handleLastFMCallback(const QUrl& url);
  void handleSpotifyCallback(const QUrl& url);
  QCoro::Task<> completeLastFM(QString token);
  QCoro::Task<> completeSpotify(QString code);

  LastFMScrobbler& lastfm_;
  SpotifySaver& spotify_;
  platform::UserDefaults& defaults_;
  LoginAlertPresenter& alerts_;
};

}  // namespace driftdial
