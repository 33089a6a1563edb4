#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <map>
#include <optional>
#include <string_view>

#include "Driftdial/Services/PendingLogin.hpp"
#include "Driftdial/Services/ServiceAccountKeys.hpp"

namespace platform {
class HttpClient;
class UrlOpener;
class UserDefaults;
}  // namespace platform

namespace driftdial {

class EndpointSettings;
class KeychainStore;

// LastFMScrobbler: connects the user's Last.fm account through the browser
// login and, while a session key is stored, reports each song as now playing
// and later as a scrobble (web service 2.0, MD5-signed calls).
//
// The API key and shared secret come from the endpoint settings; with either
// empty the scrobbler is not configured and does nothing. The session key lives
// in the keychain store, the user name in the defaults. Nothing here logs a
// token, session key, secret or a request carrying one; failures are silent.
//
// Main thread only (the HTTP client's thread). Reports run as background tasks
// owned by this object; borrowed collaborators must outlive it.
class LastFMScrobbler : public QObject {
  Q_OBJECT
 public:
  using Parameters = std::map<QString, QString>;
  struct Configuration {
    QUrl apiBase;   // the web service, path "/2.0/"
    QUrl authPage;  // the web-authentication page, path "/api/auth/"
    QString apiKey;
    QString apiSecret;  // only ever part of a signature, never sent
  };

  // What an auth.getSession reply carries.
  struct Session {
    QString key;
    QString name;
  };

  static constexpr std::string_view sessionKeyKeychain = ServiceAccountKeys::lastfmSessionKeyItem;
  static constexpr const char* usernameDefault = ServiceAccountKeys::lastfmUsername.data();
  static constexpr const char* callbackURL = "driftdial://lastfm";

  LastFMScrobbler(Configuration configuration, platform::HttpClient& http, KeychainStore& keychain,
                  platform::UserDefaults& defaults, platform::UrlOpener& opener,
                  PendingLogin::Clock clock = &std::chrono::steady_clock::now, QObject* parent = nullptr);

  // From the bundle's endpoint settings, over the shared collaborators; made on first use.
  static LastFMScrobbler& shared();
  static Configuration configuration(const EndpointSettings& settings);

  // Both the API key and the shared secret are set.
  bool isConfigured() const;

  // Opens the web-authentication page and waits for its callback. Answers the
  // page when the desktop could not open it, for the user to open by hand (the
  // login stays pending); nullopt when it opened or no login was started.
  QCoro::Task<std::optional<QUrl>> startAuth();
  // For the driftdial://lastfm callback: true once for a login startAuth()
  // began and that has not expired. Last.fm echoes no state value.
  bool takePendingLogin() { return pendingLogin_.take(); }
  // Exchanges the callback's token for a session; true when both the session
  // key (keychain) and the user name (defaults) were stored.
  QCoro::Task<bool> completeAuth(QString token);

  // Fire-and-forget reports; nothing is sent when not configured, not
  // connected, or the artist or title is empty.
  void updateNowPlaying(const QString& artist, const QString& title);
  void scrobble(const QString& artist, const QString& title, std::chrono::system_clock::time_point timestamp);

  // The signature: names sorted, each name followed by its value, the secret
  // appended, MD5 as 32 lowercase hex digits. "api_sig" and "format" are never part of it.
  static QString apiSignature(const Parameters& parameters, const QString& apiSecret);
  static QString md5(const QByteArray& bytes);
  // The session of an auth.getSession reply; nullopt unless it holds both strings.
  static std::optional<Session> decodeSession(QByteArrayView body);

 private:
  Parameters signedParameters(Parameters parameters) const;
  void report(Parameters parameters);
  QCoro::Task<std::optional<QByteArray>> apiCall(Parameters parameters);
  QCoro::Task<std::optional<QByteArray>> apiPost(Parameters parameters);

  Configuration configuration_;
  platform::HttpClient& http_;
  KeychainStore& keychain_;
  platform::UserDefaults& defaults_;
  platform::UrlOpener& opener_;
  PendingLogin pendingLogin_;
};

}  // namespace driftdial
