#include "WrenlightCore/RadioImageCache.hpp"

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/HttpClient.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wrenlight {
namespace {

// A channel icon is a few kilobytes; a body past this is not one.
constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

// Reverse domain plus application name ("se.vyk.Driftdial"), like a bundle id.
QString bundleIdentifier() {
  const QString domain = QCoreApplication::organizationDomain();
  const QString name = QCoreApplication::applicationName();
  if (domain.isEmpty() || name.isEmpty()) return {};
  return domain + u'.' + name;
}

// The disk copy's bytes, or none. Only a regular file of at most the download
// cap is read: opening a FIFO or device planted in the folder must not block the
// main thread, and a huge file is not read whole.
QByteArray readDiskCopy(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxPictureBytes) {
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += n;
    }
    bytes.truncate(filled);
  }
  ::close(fd);
  return bytes;
}

// Whether the picture's header says it fits inside `bound`, so decoding it here costs next to nothing.
bool fitsInside(const QByteArray& bytes, QSize bound) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  const QSize size = QImageReader(&buffer).size();
  return size.isValid() && size.width() <= bound.width() && size.height() <= bound.height();
}

}  // namespace

RadioImageCache& RadioImageCache::shared() {
  static auto* instance = new RadioImageCache(platform::HttpClient::shared(), defaultCacheDirectory());
  return *instance;
}

QString RadioImageCache::defaultCacheDirectory() {
  const QString id = bundleIdentifier();
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath((id.isEmpty() ? QStringLiteral("Wrenlight") : id) + QStringLiteral("/ChannelImages"));
}

RadioImageCache::RadioImageCache(platform::HttpClient& http, const QString& cacheDirectory)
    : http_(http),
      cacheDirectory_(cacheDirectory),
      decoder_(QStringLiteral("ChannelImages")),
      cancel_(platform::CancelToken::make()) {
  QDir().mkpath(cacheDirectory_);
}

RadioImageCache::~RadioImageCache() { cancel_->cancel(); }

bool RadioImageCache::isSafeId(const QString& id) {
  return !id.isEmpty() && !id.contains(u'/') && !id.contains(QChar(u'\0')) && id != u"." && id != u"..";
}

QString RadioImageCache::filePath(const QString& id) const {
  return QDir(cacheDirectory_).filePath(id + QStringLiteral(".png"));
}

void RadioImageCache::image(const QString& id, const std::optional<QUrl>& imageURL, Completion completion) {
  if (const auto it = cache_.constFind(id); it != cache_.constEnd()) {
    completion(*it);
    return;
  }
  // The id becomes a file name: one that would leave the folder gets nothing.
  if (!isSafeId(id)) {
    completion(std::nullopt);
    return;
  }
  if (tooLarge_.contains(id)) {
    completion(std::nullopt);
    return;
  }
  QByteArray onDisk = readDiskCopy(filePath(id));
  if (!onDisk.isEmpty() && fitsInside(onDisk, storedSize)) {
    if (const QImage picture = QImage::fromData(onDisk); !picture.isNull()) {
      remember(id, picture);
      completion(cache_.value(id));
      return;
    }
    onDisk.clear();
  }
  const bool canFetch = imageURL && imageURL->isValid();
  if (onDisk.isEmpty() && !canFetch) {
    completion(std::nullopt);
    return;
  }
  auto& waiting = waiting_[id];
  waiting.push_back(std::move(completion));
  if (waiting.size() != 1) return;
  queued_.push_back({id, canFetch ? imageURL : std::nullopt, std::move(onDisk)});
  startQueuedLoads();
}

void RadioImageCache::startQueuedLoads() {
  while (loading_ < kMaxLoads && !queued_.empty()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    ++loading_;
    load(std::move(next.id), std::move(next.url), std::move(next.diskCopy));
  }
}

void RadioImageCache::remember(const QString& id, const QImage& picture) {
  cache_.insert(id, roundedAndScaled(picture, iconSize));
}

QCoro::Task<void> RadioImageCache::load(QString id, std::optional<QUrl> url, QByteArray diskCopy) {
  QPointer<RadioImageCache> self(this);
  PictureDecoder::Result picture;
  // A copy saved at full size by an older version: decoded off this thread and saved again, small.
  if (!diskCopy.isEmpty()) {
    auto decoding = decoder_.decodeLater(std::move(diskCopy), storedSize, filePath(id));
    picture = co_await decoding;
    if (!self) co_return;
  }
  if (picture.outcome != PictureDecoder::Outcome::decoded && url) {
    auto request = platform::HttpRequest::get(std::move(*url));
    request.maxBodyBytes = kMaxPictureBytes;
    request.cancelToken = cancel_;
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto sending = http_.send(std::move(request));
    const platform::HttpResponse response = co_await sending;
    if (!self) co_return;
    // Whatever the status, only a body that decodes as a picture is kept.
    if (response.hasResponse()) {
      auto decoding = decoder_.decodeLater(response.body, storedSize, filePath(id));
      picture = co_await decoding;
      if (!self) co_return;
    }
  }
  std::optional<QImage> icon;
  if (picture.outcome == PictureDecoder::Outcome::decoded) {
    remember(id, picture.image);
    icon = cache_.value(id);
  } else if (picture.outcome == PictureDecoder::Outcome::tooLarge) {
    tooLarge_.insert(id);
  }
  --loading_;
  const auto completions = waiting_.take(id);
  for (const auto& completion : completions) completion(icon);
  if (self) startQueuedLoads();
}

QImage RadioImageCache::roundedAndScaled(const QImage& source, QSize size) {
  QImage result(size, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath oval;
  oval.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
  painter.setClipPath(oval);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), source, QRectF(source.rect()));
  painter.end();
  return result;
}

}  // namespace wrenlight
