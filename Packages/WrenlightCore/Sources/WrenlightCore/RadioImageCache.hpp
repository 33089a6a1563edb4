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

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class CancelToken;
class HttpClient;
}  // namespace platform

namespace wrenlight {

// The small round icon of each channel row: from memory, else from the PNG
// copy on disk (<cacheDirectory>/<channel id>.png; only a regular file within
// the download's size cap is read, never anything whose open could block),
// else downloaded once, stored on disk and in memory. Icons are 18 x 18,
// clipped to a circle. The disk copy is the picture scaled down to fit
// storedSize: pictures are decoded at that size and saved on a worker thread
// (PictureDecoder), so neither a camera-sized download nor the next start's
// reading of the copies holds up the panel. A picture too large to decode
// within PictureDecoder's bound gets no icon (the row keeps its placeholder)
// and is not fetched again while the program runs; a disk copy larger than
// storedSize (from an older version) is decoded like a download and replaced.
//
// Main thread only. The completion runs exactly once: inside image() when
// memory or a small disk copy answers or nothing can be fetched, otherwise
// later from the event loop. Requests for an id whose download is under way
// wait for that download instead of starting another. A cache destroyed
// mid-download aborts it and drops the waiting completions uncalled; the HTTP
// client must outlive the cache.
class RadioImageCache : public QObject {
 public:
  using Completion = std::function<void(std::optional<QImage>)>;

  static constexpr QSize iconSize{18, 18};
  // Twice the icon's side: the circle is drawn from more pixels than it shows.
  static constexpr QSize storedSize{36, 36};

  // On the shared HTTP client and defaultCacheDirectory().
  static RadioImageCache& shared();
  // $XDG_DATA_HOME/<bundle id>/ChannelImages; "Wrenlight" without a bundle id.
  static QString defaultCacheDirectory();

  // Creates the folder (a failure is ignored: downloads then live in memory only).
  RadioImageCache(platform::HttpClient& http, const QString& cacheDirectory);
  ~RadioImageCache() override;

  void image(const QString& id, const std::optional<QUrl>& imageURL, Completion completion);

  const QString& cacheDirectory() const { return cacheDirectory_; }

  // The source drawn into a circle filling a new image of `size`.
  static QImage roundedAndScaled(const QImage& source, QSize size);
  // Whether the id names a file inside the cache folder: not empty, no "/" or
  // NUL, and not "." or "..".
  static bool isSafeId(const QString& id);

 private:
  // Decodes an oversized disk copy, else downloads; answers the waiting completions.
  QCoro::Task<void> load(QString id, std::optional<QUrl> url, QByteArray diskCopy);
  void startQueuedLoads();
  void remember(const QString& id, const QImage& picture);
  QString filePath(const QString& id) const;

  platform::HttpClient& http_;
  const QString cacheDirectory_;
  QHash<QString, QImage> cache_;
  QHash<QString, std::vector<Completion>> waiting_;
  QSet<QString> tooLarge_;  // refused by their header this run
  // A few loads at a time, each from its download until its decode ends: a
  // rebuild asks for every row's icon at once, and 52 bodies read together
  // hold the event loop and the memory of all of them.
  static constexpr int kMaxLoads = 2;
  struct Queued {
    QString id;
    std::optional<QUrl> url;
    QByteArray diskCopy;
  };
  std::deque<Queued> queued_;
  int loading_ = 0;
  PictureDecoder decoder_;
  std::shared_ptr<platform::CancelToken> cancel_;
};

}  // namespace wrenlight
