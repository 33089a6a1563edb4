/*
 * Signs and sends Last.fm web-service calls. startAuth opens the browser login and marks it
 * pending; completeAuth trades the callback's token for a session key, kept in the keychain store,
 * and a user name, kept in the defaults; updateNowPlaying and scrobble read that key on the
 * keychain thread before posting a signed report. Each call starts as a sorted parameter map, is
 * signed by signedParameters, and goes out through apiCall as a GET query or through apiPost as a
 * form body.
 */
#include "Driftdial/Services/LastFMScrobbler.hpp"

#include <openssl/evp.h>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Driftdial/Services/FormEncoding.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {
namespace {

// A session reply is a few hundred bytes.
constexpr qint64 kMaxReplyBytes = 256 * 1024;

}  // namespace

LastFMScrobbler::LastFMScrobbler(Configuration configuration, platform::HttpClient& http, KeychainStore& keychain,
                                 platform::UserDefaults& defaults, platform::UrlOpener& opener,
                                 PendingLogin::Clock clock, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      http_(http),
      keychain_(keychain),
      defaults_(defaults),
      opener_(opener),
      pendingLogin_(std::move(clock)) {
  // Queued on the keychain thread before any later call, so a session key left in the defaults
  // under the same name has been moved before report's getAsync reads the item.
  keychain_.migrateInBackground(sessionKeyKeychain, sessionKeyKeychain);
}

LastFMScrobbler& LastFMScrobbler::shared() {
  // Allocated once and never deleted, so the reference stays valid until the process ends; the
  // language runs this initialisation only once, even across threads.
  static auto* scrobbler =
      new LastFMScrobbler(configuration(EndpointSettings::shared()), platform::HttpClient::shared(),
                          KeychainStore::shared(), platform::UserDefaults::shared(), platform::UrlOpener::system());
  return *scrobbler;
}

// The fields in declaration order: API base, auth page, key, secret. An empty key or secret leaves
// isConfigured() false.
LastFMScrobbler::Configuration LastFMScrobbler::configuration(const EndpointSettings& settings) {
  return {settings.url(EndpointSettingsKeys::lastfmApiBaseURL, QStringLiteral("/2.0/")),
          settings.url(EndpointSettingsKeys::lastfmAuthBaseURL, QStringLiteral("/api/auth/")),
          settings.string(EndpointSettingsKeys::lastfmApiKey), settings.string(EndpointSettingsKeys::lastfmApiSecret)};
}

bool LastFMScrobbler::isConfigured() const {
  return !configuration_.apiKey.isEmpty() && !configuration_.apiSecret.isEmpty();
}

// EVP_md5 yields 16 bytes, which toHex turns into 32 lowercase hex digits; a failed digest answers
// an empty string.
QString LastFMScrobbler::md5(const QByteArray& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest, &size, EVP_md5(), nullptr) != 1) {
    return {};
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}

QString LastFMScrobbler::apiSignature(const Parameters& parameters, const QString& apiSecret) {
  // std::map keeps the names sorted; they are ASCII, so UTF-16 order is byte order.
  QByteArray text;
  // With method auth.getSession, api_key K and token T, the text is
  // "api_keyKmethodauth.getSessiontokenT", and the secret is appended before hashing.
  for (const auto& [name, value] : parameters) {
    if (name == u"api_sig" || name == u"format") continue;
    text += name.toUtf8() + value.toUtf8();
  }
  return md5(text + apiSecret.toUtf8());
}

// apiSignature skips "api_sig" and "format", so an older api_sig in the map does not change the
// value; it is overwritten.
LastFMScrobbler::Parameters LastFMScrobbler::signedParameters(Parameters parameters) const {
  parameters[QStringLiteral("api_sig")] = apiSignature(parameters, configuration_.apiSecret);
  parameters[QStringLiteral("format")] = QStringLiteral("json");
  return parameters;
}

QCoro::Task<std::optional<QUrl>> LastFMScrobbler::startAuth() {
  if (!isConfigured()) co_return std::nullopt;
  // Built as text so that only the API key is form-encoded and the callback goes in as it stands;
  // StrictMode leaves a malformed result invalid.
  const QString text = configuration_.authPage.toString(QUrl::FullyEncoded) + QStringLiteral("?api_key=") +
                       QString::fromLatin1(FormEncoding::encode(configuration_.apiKey)) + QStringLiteral("&cb=") +
                       QLatin1String(callbackURL);
  const QUrl url(text, QUrl::StrictMode);
  // Checked before begin(), so a page that cannot be built leaves any earlier pending login
  // untouched.
  if (!configuration_.authPage.isValid() || !url.isValid()) co_return std::nullopt;
  // The fresh state value is dropped: Last.fm echoes none, so takePendingLogin() matches the
  // callback without it.
  pendingLogin_.begin();
  // The login's answer comes back as a driftdial:// address, not from the opener.
  auto opening = opener_.open(url);
  // When the opener fails, the page goes back to the caller and the login stays pending for its
  // lifetime.
  if (co_await opening) co_return std::nullopt;
  co_return url;
}

QCoro::Task<bool> LastFMScrobbler::completeAuth(QString token) {
  if (!isConfigured()) co_return false;
  auto calling = apiCall(signedParameters({{QStringLiteral("method"), QStringLiteral("auth.getSession")},
                                           {QStringLiteral("api_key"), configuration_.apiKey},
                                           {QStringLiteral("token"), token}}));
  const std::optional<QByteArray> reply = co_await calling;
  if (!reply) co_return false;

  // A reply with an error, or with any other JSON shape, has no session object holding both
  // strings and ends here.
  const auto session = decodeSession(*reply);
  if (!session) co_return false;

  // A session key the keychain did not take is no login: the defaults stay untouched too.
  auto storing = keychain_.setAsync(session->key.toStdString(), sessionKeyKeychain);
  if (!co_await storing) co_return false;
  defaults_.setString(QLatin1String(usernameDefault), session->name);
  co_return true;
}

void LastFMScrobbler::updateNowPlaying(const QString& artist, const QString& title) {
  if (artist.isEmpty() || title.isEmpty() || !isConfigured()) return;
  report({{QStringLiteral("method"), QStringLiteral("track.updateNowPlaying")},
          {QStringLiteral("api_key"), configuration_.apiKey},
          {QStringLiteral("artist"), artist},
          {QStringLiteral("track"), title}});
}

void LastFMScrobbler::scrobble(const QString& artist, const QString& title,
                               std::chrono::system_clock::time_point timestamp) {
  if (artist.isEmpty() || title.isEmpty() || !isConfigured()) return;
  // duration_cast truncates toward zero: a fractional second is cut off.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timestamp.time_since_epoch()).count();
  report({{QStringLiteral("method"), QStringLiteral("track.scrobble")},
          {QStringLiteral("api_key"), configuration_.apiKey},
          {QStringLiteral("artist"), artist},
          {QStringLiteral("track"), title},
          {QStringLiteral("timestamp"), QString::number(seconds)},
          {QStringLiteral("chosenByUser"), QStringLiteral("0")}});
}

void LastFMScrobbler::report(Parameters parameters) {
  // The session key is read off the main thread; without one nothing is sent.
  QCoro::connect(keychain_.getAsync(sessionKeyKeychain), this,
                 [this, parameters = std::move(parameters)](const std::optional<std::string>& sessionKey) {
                   if (!sessionKey) return;
                   // Inside the lambda the captured map is const, so a copy takes the key. "sk"
                   // goes in before signing, so api_sig covers it.
                   Parameters withSession = parameters;
                   withSession[QStringLiteral("sk")] = QString::fromStdString(*sessionKey);
                   // The reply is not read: a report that failed is not retried.
                   QCoro::connect(apiPost(signedParameters(std::move(withSession))), this,
                                  [](const std::optional<QByteArray>&) {});
                 });
}

// Only a missing response fails here. The body goes back whatever it holds, and the caller judges
// it, as completeAuth does through decodeSession.
QCoro::Task<std::optional<QByteArray>> LastFMScrobbler::apiCall(Parameters parameters) {
  if (!configuration_.apiBase.isValid()) co_return std::nullopt;
  QUrl url = configuration_.apiBase;
  url.setQuery(QString::fromLatin1(FormEncoding::body({parameters.begin(), parameters.end()})), QUrl::StrictMode);
  if (!url.isValid()) co_return std::nullopt;
  auto request = platform::HttpRequest::get(url);
  request.maxBodyBytes = kMaxReplyBytes;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  if (!response.hasResponse()) co_return std::nullopt;
  co_return response.body;
}

// Sends the same encoded parameters as a form body instead of a query, with a 60-second timeout.
// Reports use it, so the session key stays out of the URL.
QCoro::Task<std::optional<QByteArray>> LastFMScrobbler::apiPost(Parameters parameters) {
  if (!configuration_.apiBase.isValid()) co_return std::nullopt;
  platform::HttpRequest request;
  request.url = configuration_.apiBase;
  request.method = "POST";
  request.timeout = std::chrono::seconds(60);
  request.maxBodyBytes = kMaxReplyBytes;
  request.header("Content-Type", "application/x-www-form-urlencoded");
  request.body = FormEncoding::body({parameters.begin(), parameters.end()});
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  if (!response.hasResponse()) co_return std::nullopt;
  co_return response.body;
}

}  // namespace driftdial
