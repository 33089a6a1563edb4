#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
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

// SpotifySaver: connects the user's Spotify account through the OAuth 2.0
// authorization-code flow (with a single-use state value) and "saves" a song by
// finding the track and opening its page in the browser; nothing is written to
// the user's library. The access and refresh tokens live in the keychain
// store, the expiry and the account's names in the defaults; the access token
// is refreshed when it has refreshMargin or less to live.
//
// The client id and secret come from the endpoint settings; with either empty
// the saver is not configured and every operation fails. Failures answer false
// or nullopt silently; nothing here logs a code, token or secret.
//
// Main thread only (the HTTP client's thread), which never waits for the
// keychain: its calls run on the keychain store's thread. Borrowed
// collaborators must outlive it.
class SpotifySaver {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  struct Configuration {
    QUrl accountsBase;  // "/authorize" and "/api/token" below it
    QUrl apiBase;       // "/v1/me" and "/v1/search" below it
    QUrl webBase;       // "/track/<id>" below it
    QString clientId;
    QString clientSecret;
  };
  struct TokenResponse {
    QString accessToken;
    std::optional<QString> refreshToken;
    qint64 expiresIn = 0;
    bool operator==(const TokenResponse&) const = default;
  };
  struct Profile {
    QString id;
    std::optional<QString> displayName;
    bool operator==(const Profile&) const = default;
  };

  static constexpr const char* redirectURI = "driftdial://spotify";
  static constexpr const char* scopes = "user-read-private";
  static constexpr std::string_view accessTokenKey = "spotify_access_token";
  static constexpr std::string_view refreshTokenKey = "spotify_refresh_token";
  static constexpr const char* tokenExpiresKey = "spotify_token_expires_at";
  static constexpr const char* usernameKey = ServiceAccountKeys::spotifyUsername.data();
  static constexpr const char* userIdKey = "spotify_user_id";
  static constexpr std::chrono::seconds refreshMargin{30};
  // A token reply's expires_in is taken within [0, this]: past it the token is refreshed anyway.
  static constexpr std::chrono::seconds maxTokenLifetime{std::chrono::hours(24 * 365)};

  SpotifySaver(Configuration configuration, platform::HttpClient& http, KeychainStore& keychain,
               platform::UserDefaults& defaults, platform::UrlOpener& opener,
               WallClock now = &std::chrono::system_clock::now,
               PendingLogin::Clock loginClock = &std::chrono::steady_clock::now);

  // From the bundle's endpoint settings, over the shared collaborators; made on first use.
  static SpotifySaver& shared();
  static Configuration configuration(const EndpointSettings& settings);

  // Both the client id and the client secret are set.
  bool isConfigured() const;

  // Opens the authorization page with a fresh state value and waits for its
  // callback. Answers the page when the desktop could not open it, for the
  // user to open by hand (the login stays pending); nullopt when it opened or
  // no login was started.
  QCoro::Task<std::optional<QUrl>> startAuth();
  // For the driftdial://spotify callback: true once for the login startAuth()
  // began, not expired, with its state value.
  bool takePendingLogin(const std::optional<QString>& state) { return pendingLogin_.take(state); }
  // Exchanges the code for tokens; true when they were stored (the profile
  // fetched afterwards is best effort). False when any keychain write failed
  // (then neither token of the reply is kept) or a disconnect came meanwhile.
  QCoro::Task<bool> completeAuth(QString code);
  // Finds the track and opens its page; true when a page was opened.
  QCoro::Task<bool> save(QString artist, QString title);
  // Forgets the tokens, the expiry and the account's names. The tokens go on
  // the keychain thread, after every keychain call made before; a login or
  // refresh under way keeps nothing it brings back afterwards.
  void disconnect();

  // The usable access token, refreshed first when it is about to expire.
  QCoro::Task<std::optional<QString>> validToken();

  // The search address: q = "track:<title> artist:<artist>", fully form-encoded.
  static QUrl searchURL(const QUrl& apiBase, const QString& artist, const QString& title);
  static std::optional<TokenResponse> decodeToken(QByteArrayView body);
  static std::optional<Profile> decodeProfile(QByteArrayView body);
  // The id of the first track; nullopt when the body does not decode or lists none.
  static std::optional<QString> decodeFirstTrackId(QByteArrayView body);

 private:
  QCoro::Task<std::optional<TokenResponse>> tokenRequest(QByteArray body);
  QCoro::Task<std::optional<TokenResponse>> exchangeCode(QString code);
  // Stores the reply of a request begun when disconnects_ was `disconnects`.
  QCoro::Task<bool> store(TokenResponse token, std::uint64_t disconnects);
  QCoro::Task<std::optional<Profile>> fetchProfile();
  QCoro::Task<std::optional<QString>> refreshAccessToken();
  QCoro::Task<std::optional<QString>> searchTrackId(QString artist, QString title, QString token);

  Configuration configuration_;
  platform::HttpClient& http_;
  KeychainStore& keychain_;
  platform::UserDefaults& defaults_;
  platform::UrlOpener& opener_;
  WallClock now_;
  PendingLogin pendingLogin_;
  // Counts disconnect() calls: a request begun before the latest one is stale.
  std::uint64_t disconnects_ = 0;
};

}  // namespace driftdial
