#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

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
// copy on disk (<cacheDirectory>/<channel id>.png, the picture as downloaded;
// only a regular file within the download's size cap is read, never anything
// whose open could block),
// else downloaded once, stored on disk and in memory. Icons are 18 x 18,
// clipped to a circle; the disk copy keeps the downloaded size.
//
// Main thread only. The completion runs exactly once: inside image() when
// memory or disk answers or nothing can be fetched, otherwise later from the
// event loop. Requests for an id whose download is under way wait for that
// download instead of starting another. A cache destroyed mid-download aborts
// it and drops the waiting completions uncalled; the HTTP client must outlive
// the cache.
class RadioImageCache : public QObject {
 public:
  using Completion = std::function<void(std::optional<QImage>)>;

  static constexpr QSize iconSize{18, 18};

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
  QCoro::Task<void> download(QString id, QUrl url);
  QString filePath(const QString& id) const;

  platform::HttpClient& http_;
  const QString cacheDirectory_;
  QHash<QString, QImage> cache_;
  QHash<QString, std::vector<Completion>> waiting_;
  std::shared_ptr<platform::CancelToken> cancel_;
};

}  // namespace wrenlight
