#include "Driftdial/App/UrlCallbackRouter.hpp"

#include <cstdio>

#include "Driftdial/App/LoginAlertPresenter.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {
namespace {

// Fixed texts only: a callback's query carries a token or code and is never written out.
void note(const char* line) {
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

UrlCallbackRouter::UrlCallbackRouter(LastFMScrobbler& lastfm, SpotifySaver& spotify, platform::UserDefaults& defaults,
                                     LoginAlertPresenter& alerts, QObject* parent)
    : QObject(parent), lastfm_(lastfm), spotify_(spotify), defaults_(defaults), alerts_(alerts) {}

UrlCallbackRouter& UrlCallbackRouter::shared() {
  static auto* presenter =
      new MessageBoxLoginAlertPresenter([](const QString& key) { return Strings::localized(key); });
  static auto* router = new UrlCallbackRouter(LastFMScrobbler::shared(), SpotifySaver::shared(),
                                              platform::UserDefaults::shared(), *presenter);
  return *router;
}

std::optional<QString> UrlCallbackRouter::firstQueryValue(const QUrl& url, QStringView name) {
  if (!url.hasQuery()) return std::nullopt;
  const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
  for (const QByteArray& item : query.split('&')) {
    const qsizetype equals = item.indexOf('=');
    const QString itemName = QUrl::fromPercentEncoding(equals < 0 ? item : item.left(equals));
    if (itemName != name) continue;
    if (equals < 0) return std::nullopt;
    return QUrl::fromPercentEncoding(item.mid(equals + 1));
  }
  return std::nullopt;
}

QStringView UrlCallbackRouter::writtenHost(QStringView url) {
  const qsizetype colon = url.indexOf(u':');
  if (colon < 0 || !url.mid(colon + 1).startsWith(u"//")) return {};
  QStringView authority = url.mid(colon + 3);
  qsizetype end = 0;
  while (end < authority.size() && authority[end] != u'/' && authority[end] != u'?' && authority[end] != u'#') ++end;
  authority = authority.left(end);
  if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) authority = authority.mid(at + 1);
  const qsizetype port = authority.lastIndexOf(u':');
  if (port >= 0 && !authority.mid(port).contains(u']')) authority = authority.left(port);
  return authority;
}

void UrlCallbackRouter::open(const QStringList& urls) {
  for (const QString& url : urls) open(url);
}

void UrlCallbackRouter::open(const QString& text) {
  // Scheme and host compare exactly, case included: read from the text, since QUrl lowers both.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !text.startsWith(u"driftdial:")) {
    note("URL callback ignored: not a driftdial URL");
    return;
  }
  const QStringView host = writtenHost(text);
  if (host == u"lastfm") {
    handleLastFMCallback(url);
  } else if (host == u"spotify") {
    handleSpotifyCallback(url);
  } else {
    note("URL callback ignored: unknown host");
  }
}

void UrlCallbackRouter::handleLastFMCallback(const QUrl& url) {
  const auto token = firstQueryValue(url, u"token");
  if (!token) {
    note("URL callback for lastfm ignored: no token");
    return;
  }
  if (!lastfm_.takePendingLogin()) {
    note("URL callback for lastfm ignored: no login pending");
    return;
  }
  note("URL callback for lastfm: completing the login");
  QCoro::connect(completeLastFM(*token), this, [] {});
}

void UrlCallbackRouter::handleSpotifyCallback(const QUrl& url) {
  const auto code = firstQueryValue(url, u"code");
  if (!code) {
    note("URL callback for spotify ignored: no code");
    return;
  }
  if (!spotify_.takePendingLogin(firstQueryValue(url, u"state"))) {
    note("URL callback for spotify ignored: no login pending with this state");
    return;
  }
  note("URL callback for spotify: completing the login");
  QCoro::connect(completeSpotify(*code), this, [] {});
}

QCoro::Task<> UrlCallbackRouter::completeLastFM(QString token) {
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto completing = lastfm_.completeAuth(std::move(token));
  const bool connected = co_await completing;
  if (connected) {
    alerts_.present({QStringLiteral("lastfm_connected_title"), QStringLiteral("lastfm_connected_body"),
                     defaults_.string(QLatin1String(LastFMScrobbler::usernameDefault)).value_or(QString())});
  } else {
    alerts_.present({QStringLiteral("lastfm_failed_title"), QStringLiteral("lastfm_failed_body"), std::nullopt});
  }
}

QCoro::Task<> UrlCallbackRouter::completeSpotify(QString code) {
  auto completing = spotify_.completeAuth(std::move(code));
  const bool connected = co_await completing;
  if (connected) {
    alerts_.present({QStringLiteral("spotify_connected_title"), QStringLiteral("spotify_connected_body"),
                     defaults_.string(QLatin1String(SpotifySaver::usernameKey)).value_or(QString())});
  } else {
    alerts_.present({QStringLiteral("spotify_failed_title"), QStringLiteral("spotify_failed_body"), std::nullopt});
  }
}

}  // namespace driftdial
