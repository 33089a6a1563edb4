#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace platform {

// One song of a catalogue search; `url` is its page in the catalogue, absent
// when the service gave none that is a usable web address.
struct MusicCatalogSong {
  QString title;
  QString artist;
  std::optional<QUrl> url;

  bool operator==(const MusicCatalogSong&) const = default;
};

// MusicCatalog: free-text song search in a public music catalogue. Used on the
// thread that made it (the main thread for the application's one).
class MusicCatalog {
 public:
  virtual ~MusicCatalog() = default;

  // At most `limit` songs for the term, in the service's own order (best
  // first); nullopt when the search failed (not configured, network, service
  // error, a reply that does not decode). Never throws.
  virtual QCoro::Task<std::optional<std::vector<MusicCatalogSong>>> searchSongs(QString term, int limit) = 0;

  // Whether a catalogue is set up at all; without one every search fails.
  virtual bool isConfigured() const = 0;
};

}  // namespace platform
