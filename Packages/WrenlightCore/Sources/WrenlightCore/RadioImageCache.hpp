#pragma once

#include <QHash>
#include <QSet>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureWorker.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class BodyAllowance;
class CancelToken;
class HttpClient;
}  // namespace platform

namespace wrenlight {

// The small round icon of each channel row: from memory, else from the PNG copy on disk
// (<cacheDirectory>/<channel id>.png; only a regular file within the download's size cap is read, never anything whose
// open could block), else downloaded once, stored on disk and in memory. Icons are 18 x 18, clipped to a circle. The
// disk copy is the picture scaled down to fit storedSize: downloaded pictures are decoded at that size in a decoder
// process held to its kernel limits, and saved, from a worker thread (PictureWorker), so neither a camera-sized or
// hostile download nor the next start's reading of the copies holds up the panel. Only a copy this program saved (a
// small PNG) is decoded here.
//
// A download is judged by its first bytes as they arrive (PictureDecoder::screen): a file that is no picture, or too
// large to decode within PictureDecoder's bound, is not read on, and never reaches the decoder. The bodies held (from
// their download to the end of their decode) fit in twice the download cap, besides the first 256 KiB of those
// downloading: a body past 256 KiB is read only while it fits, and the others wait in their sockets (their first
// 256 KiB judged first); a smaller one that does not fit once downloaded keeps its load's place until its decode ends.
// A picture too large or too slow to decode (refused by its header, or past the decoder's limits or deadline) gets no
// icon (the row keeps its placeholder) and is not fetched again while the program runs. Memory goes back to the system
// as it is freed: from the first cache on, blocks of 256 KiB or more are mapped apart from the heap (process-wide), and
// when the last load of a batch ends the heap's free pages are handed back too, off the main thread. A disk copy this
// program did not save (larger than a saved one, or not a PNG: an older version's) is left to the worker, which reads
// it when its turn comes and replaces it by a small one; refused as too large, it is deleted and its address downloaded
// once, as if it had never been saved.
//
// Main thread only. The completion runs exactly once: inside image() when memory or a small disk copy answers or
// nothing can be fetched, otherwise later from the event loop. Requests for an id whose load is under way wait for that
// load instead of starting another or touching the disk. A cache destroyed mid-download aborts it and drops the waiting
// completions uncalled; the HTTP client must outlive the cache.
class RadioImageCache : public QObject {
 public:
  using Completion = std::function<void(std::optional<QImage>)>;

  static constexpr QSize iconSize{18, 18};
  // Twice the icon's side: the circle is drawn from more pixels than it shows.
  static constexpr QSize storedSize{36, 36};

  // On the shared HTTP client and defaultCacheDirectory().
  static RadioImageCache& shared();
  // shutDown() of the shared cache, if it was made. The program calls it once
  // its event loop has ended, before its objects and the application object
  // go: the shared cache is never destroyed, and a worker still saving
  // pictures while Qt is torn down crashed in Qt's image writer.
  static void shutDownShared();
  // $XDG_DATA_HOME/<bundle id>/ChannelImages; "Wrenlight" without a bundle id.
  static QString defaultCacheDirectory();

  // Creates the folder (a failure is ignored: downloads then live in memory only). `pictures`: the decoder's options,
  // for tests.
  RadioImageCache(platform::HttpClient& http, const QString& cacheDirectory, PictureWorker::Options pictures = {});
  ~RadioImageCache() override;

  void image(const QString& id, const std::optional<QUrl>& imageURL, Completion completion);

  // Stops the picture worker (PictureWorker::stop): the pictures waiting for
  // it are dropped, one being saved is saved whole, and nothing of it runs
  // once this returns. A picture downloaded later gets no icon.
  void shutDown();

  const QString& cacheDirectory() const { return cacheDirectory_; }
  // Its decoder process, for tests and benchmarks.
  const PictureWorker& pictureWorker() const { return pictures_; }

  // The source drawn into a circle filling a new image of `size`.
  static QImage roundedAndScaled(const QImage& source, QSize size);
  // Whether the id names a file inside the cache folder: not empty, no "/" or NUL, and not "." or "..".
  static bool isSafeId(const QString& id);

  // Loads at a time, each until its download is handed to the decoder with room in the body allowance (else, and for an
  // older version's copy, until its decode ends): a rebuild asks for every row's icon at once. Enough that a few
  // picture hosts that never answer (each held up to the picture time-out) leave the others coming.
  static constexpr int maxLoads = 6;
  // Of those, the loads of one picture host (the address's host name; the older version's copies count as one): a
  // host that stalls or serves slow files holds no more, and the others' icons keep coming through the rest. Their
  // decodes take turns by host too (PictureWorker).
  static constexpr int maxLoadsPerHost = 2;

 private:
  // Shrinks the disk copy (when it did not answer at once), else downloads; answers the waiting completions.
  QCoro::Task<void> load(QString id, std::optional<QUrl> url, bool shrinkCopy, QString host);
  void startQueuedLoads();
  // A load gives back its place among maxLoads and its host's.
  void leavePlace(const QString& host);
  void remember(const QString& id, const QImage& picture);
  QString filePath(const QString& id) const;

  platform::HttpClient& http_;
  const QString cacheDirectory_;
  QHash<QString, QImage> cache_;
  QHash<QString, std::vector<Completion>> waiting_;
  QSet<QString> tooLarge_;  // refused by their header this run
  // Only what names the work: a disk copy is read when its load starts.
  struct Queued {
    QString id;
    std::optional<QUrl> url;
    bool shrinkCopy = false;
    QString host;
  };
  std::deque<Queued> queued_;
  int loading_ = 0;
  QHash<QString, int> loadingByHost_;
  // Shared by the loads: the bytes of the bodies held at once, from their download to the end of their decode.
  std::shared_ptr<platform::BodyAllowance> bodies_;
  PictureWorker pictures_;
  std::shared_ptr<platform::CancelToken> cancel_;
};

}  // namespace wrenlight
