/*
 * Connects a Spotify account through an OAuth code login and uses it to find a song and open its
 * web page. startAuth opens the authorize page with a fresh state value. completeAuth exchanges
 * the returned code at the token endpoint, stores both tokens in the keychain store and the expiry
 * time in the defaults, then fetches the profile for the names. save gets a token from validToken,
 * which refreshes it near expiry, then searches for the track and opens its page. Each flow notes
 * disconnects_ first and drops its results if disconnect() has raised it since.
 */
#include "Driftdial/Services/SpotifySaver.hpp"

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/Services/FormEncoding.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {
namespace {

// 1,048,576 bytes, set as maxBodyBytes on every request here.
constexpr qint64 kMaxSpotifyReplyBytes = 1024 * 1024;

// The base's text with `path` appended, whatever slashes the base ends in.
QString joined(const QUrl& base, QStringView path) {
  QString text = base.toString(QUrl::FullyEncoded);
  while (text.endsWith(u'/')) text.chop(1);
  return text.append(path);
}

// Kept as a double so fractions of a second survive; store() writes this form and validToken()
// compares against it.
double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

SpotifySaver::SpotifySaver(Configuration configuration, platform::HttpClient& http, KeychainStore& keychain,
                           platform::UserDefaults& defaults, platform::UrlOpener& opener, WallClock now,
                           PendingLogin::Clock loginClock)
    : configuration_(std::move(configuration)),
      http_(http),
      keychain_(keychain),
      defaults_(defaults),
      opener_(opener),
      now_(std::move(now)),
      pendingLogin_(std::move(loginClock)) {
  // Both moves queue on the keychain thread in this order, ahead of any token read that later
  // calls queue.
  keychain_.migrateInBackground(accessTokenKey, accessTokenKey);
  keychain_.migrateInBackground(refreshTokenKey, refreshTokenKey);
}

SpotifySaver& SpotifySaver::shared() {
  static auto* saver =
      new SpotifySaver(configuration(EndpointSettings::shared()), platform::HttpClient::shared(),
                       KeychainStore::shared(), platform::UserDefaults::shared(), platform::UrlOpener::system());
  return *saver;
}

// Fields in declaration order: accounts base, API base, web base, client id, client secret.
SpotifySaver::Configuration SpotifySaver::configuration(const EndpointSettings& settings) {
  return {settings.url(EndpointSettingsKeys::spotifyAccountsBaseURL),
          settings.url(EndpointSettingsKeys::spotifyApiBaseURL), settings.url(EndpointSettingsKeys::spotifyWebBaseURL),
          settings.string(EndpointSettingsKeys::spotifyClientId),
          settings.string(EndpointSettingsKeys::spotifyClientSecret)};
}

bool SpotifySaver::isConfigured() const {
  return !configuration_.clientId.isEmpty() && !configuration_.clientSecret.isEmpty();
}

QCoro::Task<std::optional<QUrl>> SpotifySaver::startAuth() {
  if (!isConfigured() || !configuration_.accountsBase.isValid()) co_return std::nullopt;
  // Begun before the URL is built because its state value goes into the query; the callback is
  // later matched against it.
  const QString state = pendingLogin_.begin();
  const FormEncoding::Fields query = {{QStringLiteral("client_id"), configuration_.clientId},
                                      {QStringLiteral("response_type"), QStringLiteral("code")},
                                      {QStringLiteral("redirect_uri"), QLatin1String(redirectURI)},
                                      {QStringLiteral("scope"), QLatin1String(scopes)},
                                      {QStringLiteral("state"), state}};
  const QUrl url(joined(configuration_.accountsBase, u"/authorize?") + QString::fromLatin1(FormEncoding::body(query)),
                 QUrl::StrictMode);
  if (!url.isValid()) co_return std::nullopt;
  // The login's answer comes back as a driftdial:// address, not from the opener.
  auto opening = opener_.open(url);
  // An opened page answers nullopt; otherwise the URL goes back while the login stays pending.
  if (co_await opening) co_return std::nullopt;
  co_return url;
}

QCoro::Task<std::optional<SpotifySaver::TokenResponse>> SpotifySaver::tokenRequest(QByteArray body) {
  if (!isConfigured() || !configuration_.accountsBase.isValid()) co_return std::nullopt;
  platform::HttpRequest request;
  request.url = QUrl(joined(configuration_.accountsBase, u"/api/token"));
  request.method = "POST";
  request.timeout = std::chrono::seconds(60);
  request.maxBodyBytes = kMaxSpotifyReplyBytes;
  request.header("Content-Type", "application/x-www-form-urlencoded");
  // The client credentials go as HTTP Basic auth: id "a" and secret "b" give "a:b", encoded as
  // "YTpi".
  request.header("Authorization",
                 "Basic " + (configuration_.clientId.toUtf8() + ':' + configuration_.clientSecret.toUtf8()).toBase64());
  request.body = std::move(body);
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  // Unlike the other calls, any non-OK status fails here before decoding.
  if (!response.isOk()) co_return std::nullopt;
  co_return decodeToken(response.body);
}

// The redirect_uri matches the one startAuth sent, as the code exchange requires.
QCoro::Task<std::optional<SpotifySaver::TokenResponse>> SpotifySaver::exchangeCode(QString code) {
  auto requesting =
      tokenRequest(FormEncoding::body({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("redirect_uri"), QLatin1String(redirectURI)}}));
  co_return co_await requesting;
}

QCoro::Task<bool> SpotifySaver::store(TokenResponse token, std::uint64_t disconnects) {
  // A disconnect since the request began is newer: nothing of its reply is kept.
  if (disconnects != disconnects_) co_return false;
  std::optional<std::string> refresh;
  // A reply without a refresh token writes only the access token, so the stored refresh token
  // stays as it was.
  if (token.refreshToken) refresh = token.refreshToken->toStdString();
  // Both tokens or neither, in one step on the keychain thread so that no other call
  // comes between the writes and their undoing: the access token first; when the
  // keychain then refuses the refresh token, the access token it replaced goes back
  // (or the new one goes).
  auto storing = keychain_.runAsync(
      [access = token.accessToken.toStdString(), refresh = std::move(refresh)](KeychainStore& keychain) {
        // Read inside the same step, so no other call of the store can change the item between
        // this read and the undo.
        const auto previousAccess = keychain.get(accessTokenKey);
        if (!keychain.set(access, accessTokenKey)) return false;
        if (refresh && !keychain.set(*refresh, refreshTokenKey)) {
          // When there was no earlier token, previousAccess is nullopt, and this set() removes the
          // new access token.
          keychain.set(previousAccess, accessTokenKey);
          return false;
        }
        return true;
      });
  const bool stored = co_await storing;
  // A disconnect while they were written removes them right after: no expiry outlives them.
  if (!stored || disconnects != disconnects_) co_return false;
  // With expiresIn 3600 and a clock at 1000.0 seconds, 4600.0 is stored.
  defaults_.setDouble(QLatin1String(tokenExpiresKey),
                      secondsSinceEpoch(now_() + std::chrono::seconds(token.expiresIn)));
  co_return true;
}

QCoro::Task<bool> SpotifySaver::completeAuth(QString code) {
  // Taken before the exchange, so a disconnect at any later await makes store() or the check below
  // refuse.
  const std::uint64_t disconnects = disconnects_;
  auto exchanging = exchangeCode(std::move(code));
  const auto token = co_await exchanging;
  if (!token) co_return false;
  auto storing = store(*token, disconnects);
  if (!co_await storing) co_return false;
  auto fetching = fetchProfile();
  const auto profile = co_await fetching;
  // Names stored after a disconnect would show an account whose tokens are gone.
  if (disconnects != disconnects_) co_return false;
  // A failed profile fetch still answers true: the tokens are stored, and only the names are
  // missing.
  if (profile) {
    // The display name when the profile has one, otherwise the user id.
    defaults_.setString(QLatin1String(usernameKey), profile->displayName.value_or(profile->id));
    defaults_.setString(QLatin1String(userIdKey), profile->id);
  }
  co_return true;
}

QCoro::Task<std::optional<SpotifySaver::Profile>> SpotifySaver::fetchProfile() {
  // Reads the stored token as it is, with no expiry check or refresh.
  auto reading = keychain_.getAsync(accessTokenKey);
  const auto token = co_await reading;
  if (!token || !configuration_.apiBase.isValid()) co_return std::nullopt;
  auto request = platform::HttpRequest::get(QUrl(joined(configuration_.apiBase, u"/v1/me")));
  request.maxBodyBytes = kMaxSpotifyReplyBytes;
  request.header("Authorization", "Bearer " + QByteArray::fromStdString(*token));
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  // The status is not looked at: an error reply fails because its body is no profile.
  if (!response.hasResponse()) co_return std::nullopt;
  co_return decodeProfile(response.body);
}

QCoro::Task<std::optional<QString>> SpotifySaver::validToken() {
  auto reading = keychain_.getAsync(accessTokenKey);
  const auto token = co_await reading;
  if (!token) co_return std::nullopt;
  // A missing or non-numeric expiry falls through to a refresh; so does a token within
  // refreshMargin of its expiry. With 4600.0 stored and the clock at 1000.0, 3600 seconds remain
  // and the token is used as it is, provided that exceeds the margin.
  const auto expires = defaults_.json(QLatin1String(tokenExpiresKey));
  if (expires && expires->is_number()) {
    const double remaining = expires->to_number<double>() - secondsSinceEpoch(now_());
    if (remaining > static_cast<double>(refreshMargin.count())) co_return QString::fromStdString(*token);
  }
  auto refreshing = refreshAccessToken();
  co_return co_await refreshing;
}

QCoro::Task<std::optional<QString>> SpotifySaver::refreshAccessToken() {
  // Noted before the first await, so a disconnect during the refresh keeps store() from writing
  // its tokens.
  const std::uint64_t disconnects = disconnects_;
  auto reading = keychain_.getAsync(refreshTokenKey);
  const auto refreshToken = co_await reading;
  if (!refreshToken) co_return std::nullopt;
  auto requesting =
      tokenRequest(FormEncoding::body({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                       {QStringLiteral("refresh_token"), QString::fromStdString(*refreshToken)}}));
  const auto token = co_await requesting;
  if (!token) co_return std::nullopt;
  auto storing = store(*token, disconnects);
  if (!co_await storing) co_return std::nullopt;
  co_return token->accessToken;
}

// The whole "track:T artist:A" phrase is encoded as one q value; limit=1 asks for the first match
// only. An invalid base gives an empty, invalid URL, which searchTrackId rejects.
QUrl SpotifySaver::searchURL(const QUrl& apiBase, const QString& artist, const QString& title) {
  if (!apiBase.isValid()) return {};
  const QByteArray query = FormEncoding::encode(QStringLiteral("track:") + title + QStringLiteral(" artist:") + artist);
  return QUrl(joined(apiBase, u"/v1/search?q=") + QString::fromLatin1(query) + QStringLiteral("&type=track&limit=1"),
              QUrl::StrictMode);
}

QCoro::Task<std::optional<QString>> SpotifySaver::searchTrackId(QString artist, QString title, QString token) {
  const QUrl url = searchURL(configuration_.apiBase, artist, title);
  if (!url.isValid()) co_return std::nullopt;
  auto request = platform::HttpRequest::get(url);
  request.maxBodyBytes = kMaxSpotifyReplyBytes;
  request.header("Authorization", "Bearer " + token.toUtf8());
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  if (!response.hasResponse()) co_return std::nullopt;
  co_return decodeFirstTrackId(response.body);
}

// Opens the found track's web page; the answer is whether the opener opened it.
QCoro::Task<bool> SpotifySaver::save(QString artist, QString title) {
  if (artist.isEmpty() || title.isEmpty() || !isConfigured()) co_return false;
  auto validating = validToken();
  const auto token = co_await validating;
  if (!token) co_return false;
  auto searching = searchTrackId(artist, title, *token);
  const auto id = co_await searching;
  if (!id || !configuration_.webBase.isValid()) co_return false;
  // The id is escaped whole so that it stays one path segment whatever it holds.
  const QUrl page(joined(configuration_.webBase, u"/track/") + QString::fromLatin1(QUrl::toPercentEncoding(*id)),
                  QUrl::StrictMode);
  if (!page.isValid()) co_return false;
  auto opening = opener_.open(page);
  co_return co_await opening;
}

void SpotifySaver::disconnect() {
  // Raised first, so every flow that noted the old value drops its remaining writes. The removals
  // queue behind the keychain calls made before them.
  ++disconnects_;
  keychain_.removeInBackground(accessTokenKey);
  keychain_.removeInBackground(refreshTokenKey);
  defaults_.remove(QLatin1String(tokenExpiresKey));
  defaults_.remove(QLatin1String(usernameKey));
  defaults_.remove(QLatin1String(userIdKey));
}

}  // namespace driftdial
