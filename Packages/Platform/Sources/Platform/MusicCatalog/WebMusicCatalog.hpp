#pragma once

#include <QByteArrayView>

#include "Platform/MusicCatalog/MusicCatalog.hpp"

namespace platform {

class HttpClient;

// WebMusicCatalog: MusicCatalog over a public catalogue search web API that
// needs no account: GET <base>/search?term=…&media=music&entity=song&limit=N
// answering {"results":[{"trackName","artistName","trackViewUrl"},…]}. An
// empty or invalid base URL means not configured: every search fails.
// Borrows the HTTP client, which must outlive it; same thread rule as the client.
class WebMusicCatalog final : public MusicCatalog {
 public:
  // A page of song results is a few kilobytes; anything past this is refused.
  static constexpr qint64 maxReplyBytes = 1024 * 1024;

  WebMusicCatalog(QUrl baseURL, HttpClient& http);

  QCoro::Task<std::optional<std::vector<MusicCatalogSong>>> searchSongs(QString term, int limit) override;
  // An absolute base URL with a host.
  bool isConfigured() const override;

  // The search address for a term; invalid when not configured.
  QUrl searchURL(const QString& term, int limit) const;
  // The songs of a reply body; nullopt unless it is an object with a "results" array.
  static std::optional<std::vector<MusicCatalogSong>> decode(QByteArrayView body);

 private:
  QUrl baseURL_;
  HttpClient& http_;
};

}  // namespace platform
