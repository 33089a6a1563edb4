#pragma once

#include <QString>
#include <QCoroTask>

namespace platform {
class MusicCatalog;
class UrlOpener;
}  // namespace platform

namespace driftdial {

// AppleMusicSaver: finds the song on air in the music catalogue and opens its
// page with the desktop's default handler; nothing is stored or written to a
// library. Stateless beyond its two borrowed collaborators, which must outlive
// it. Main thread only (the catalogue's and the opener's thread).
class AppleMusicSaver {
 public:
  AppleMusicSaver(platform::MusicCatalog& catalog, platform::UrlOpener& opener);

  // Over the catalogue named in the bundle's endpoint settings; made on first use.
  static AppleMusicSaver& shared();

  // A catalogue is set up (its address is in the endpoint settings); without one nothing is ever found.
  bool isConfigured() const;

  // True when a song was found and its page opened. Searches "<title> <artist>"
  // for one song; an empty artist or title searches nothing.
  QCoro::Task<bool> save(QString artist, QString title);

 private:
  platform::MusicCatalog& catalog_;
  platform::UrlOpener& opener_;
};

}  // namespace driftdial
