#include "WrenlightCore/RadioImageCache.hpp"

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/HttpClient.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSaveFile>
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

// The disk copy, or a null image. Only a regular file of at most the download
// cap is read: opening a FIFO or device planted in the folder must not block the
// main thread, and a huge file is not read whole.
QImage readDiskCopy(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  QImage image;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxPictureBytes) {
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += n;
    }
    bytes.truncate(filled);
    image.loadFromData(bytes);
  }
  ::close(fd);
  return image;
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
    : http_(http), cacheDirectory_(cacheDirectory), cancel_(platform::CancelToken::make()) {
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
  if (const QImage onDisk = readDiskCopy(filePath(id)); !onDisk.isNull()) {
    const QImage icon = roundedAndScaled(onDisk, iconSize);
    cache_.insert(id, icon);
    completion(icon);
    return;
  }
  if (!imageURL || !imageURL->isValid()) {
    completion(std::nullopt);
    return;
  }
  auto& waiting = waiting_[id];
  waiting.push_back(std::move(completion));
  if (waiting.size() == 1) download(id, *imageURL);
}

QCoro::Task<void> RadioImageCache::download(QString id, QUrl url) {
  QPointer<RadioImageCache> self(this);
  auto request = platform::HttpRequest::get(std::move(url));
  request.maxBodyBytes = kMaxPictureBytes;
  request.cancelToken = cancel_;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http_.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  if (!self) co_return;

  std::optional<QImage> icon;
  // Whatever the status, only a body that decodes as a picture is kept.
  if (QImage picture; response.hasResponse() && picture.loadFromData(response.body)) {
    QSaveFile file(filePath(id));
    if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG")) file.commit();
    icon = roundedAndScaled(picture, iconSize);
    cache_.insert(id, *icon);
  }
  const auto completions = waiting_.take(id);
  for (const auto& completion : completions) completion(icon);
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
