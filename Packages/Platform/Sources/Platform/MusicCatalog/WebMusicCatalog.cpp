/*
 * Queries a web song-search endpoint and turns its JSON reply into MusicCatalogSong values.
 * searchSongs builds the address with searchURL, sends a GET through the borrowed HttpClient with
 * a capped body size, decodes the body with decode and trims the list to the limit. A failure at
 * any step yields nullopt rather than an empty list: no valid base, a limit under 1, a reply that
 * is not OK, or a body without a "results" array.
 */
#include "Platform/MusicCatalog/WebMusicCatalog.hpp"

#include <QUrlQuery>

#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/ReplyJson.hpp"

namespace platform {
namespace {

// A missing key and a non-string value both come back as an empty QString, so every song gets a
// title and an artist string, possibly empty.
QString text(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return {};
  const auto& s = value->get_string();
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<QUrl> pageURL(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http")) return std::nullopt;
  return url;
}

}  // namespace

WebMusicCatalog::WebMusicCatalog(QUrl baseURL, HttpClient& http) : baseURL_(std::move(baseURL)), http_(http) {}

bool WebMusicCatalog::isConfigured() const {
  return baseURL_.isValid() && !baseURL_.isRelative() && !baseURL_.host().isEmpty();
}

QUrl WebMusicCatalog::searchURL(const QString& term, int limit) const {
  if (!isConfigured()) return {};
  QUrl url = baseURL_;
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + QStringLiteral("/search"));
  // Every reserved character of the term is escaped, so "&", "=" and "+" stay inside it.
  const QByteArray encodedTerm = QUrl::toPercentEncoding(term);
  url.setQuery(QStringLiteral("term=") + QString::fromLatin1(encodedTerm) +
                   QStringLiteral("&media=music&entity=song&limit=") + QString::number(limit),
               QUrl::StrictMode);
  return url;
}

std::optional<std::vector<MusicCatalogSong>> WebMusicCatalog::decode(QByteArrayView body) {
  const auto object = parseReplyObject(body);
  if (!object) return std::nullopt;
  const auto* results = object->if_contains("results");
  if (!results || !results->is_array()) return std::nullopt;
  std::vector<MusicCatalogSong> songs;
  for (const auto& item : results->get_array()) {
    // Results other than objects carry no song; they do not spoil the others.
    if (!item.is_object()) continue;
    const auto& object = item.get_object();
    songs.push_back({text(object, "trackName"), text(object, "artistName"), pageURL(text(object, "trackViewUrl"))});
  }
  return songs;
}

QCoro::Task<std::optional<std::vector<MusicCatalogSong>>> WebMusicCatalog::searchSongs(QString term, int limit) {
  const QUrl url = searchURL(term, limit);
  // The invalid URL that searchURL returns covers the unconfigured case; a zero or negative limit
  // fails before any request is sent.
  if (!url.isValid() || limit < 1) co_return std::nullopt;
  auto request = HttpRequest::get(url);
  request.maxBodyBytes = maxReplyBytes;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http_.send(std::move(request));
  const HttpResponse response = co_await sending;
  if (!response.isOk()) co_return std::nullopt;
  auto songs = decode(response.body);
  // The reply may hold more results than were asked for; with limit 5 and 8 results, only the
  // first 5 are kept.
  if (songs && songs->size() > static_cast<std::size_t>(limit)) songs->resize(static_cast<std::size_t>(limit));
  co_return songs;
}

}  // namespace platform
