#include "Driftdial/Services/AppleMusicSaver.hpp"

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MusicCatalog/WebMusicCatalog.hpp"

namespace driftdial {

AppleMusicSaver::AppleMusicSaver(platform::MusicCatalog& catalog, platform::UrlOpener& opener)
    : catalog_(catalog), opener_(opener) {}

AppleMusicSaver& AppleMusicSaver::shared() {
  static auto* catalog = new platform::WebMusicCatalog(
      EndpointSettings::shared().url(EndpointSettingsKeys::musicCatalogBaseURL), platform::HttpClient::shared());
  static auto* saver = new AppleMusicSaver(*catalog, platform::UrlOpener::system());
  return *saver;
}

bool AppleMusicSaver::isConfigured() const { return catalog_.isConfigured(); }

QCoro::Task<bool> AppleMusicSaver::save(QString artist, QString title) {
  if (artist.isEmpty() || title.isEmpty()) co_return false;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto searching = catalog_.searchSongs(title + u' ' + artist, 1);
  const auto songs = co_await searching;
  if (!songs || songs->empty() || !songs->front().url) co_return false;
  auto opening = opener_.open(*songs->front().url);
  co_return co_await opening;
}

}  // namespace driftdial
