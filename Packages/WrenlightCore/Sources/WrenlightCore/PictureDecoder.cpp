#include "WrenlightCore/PictureDecoder.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace wrenlight {
namespace {

// Whether a JPEG's first frame header is a baseline or extended sequential one
// (SOF0/SOF1): only those does libjpeg decode at a reduced size without keeping
// every coefficient of the full picture, as it does for a progressive one.
bool isSequentialJpeg(const QByteArray& bytes) {
  const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return false;
  qsizetype pos = 2;
  while (pos + 4 <= bytes.size()) {
    if (at(pos) != 0xFF) return false;
    const unsigned char marker = at(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      pos += 2;
      continue;
    }
    if (marker == 0xC0 || marker == 0xC1) return true;
    // Every other start of frame (progressive, lossless, arithmetic) and the start of scan.
    if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA) {
      return false;
    }
    pos += 2 + ((qsizetype(at(pos + 2)) << 8) | at(pos + 3));
  }
  return false;
}

// Replaces the file whole; a failed write is ignored.
void save(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
}

// `size` scaled down to fit inside `bound`, keeping its aspect; never enlarged.
QSize fitted(QSize size, QSize bound) {
  if (size.width() <= bound.width() && size.height() <= bound.height()) return size;
  return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

std::optional<qint64> PictureDecoder::decodeCost(const QByteArray& bytes, QSize bound) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  qint64 width = size.width();
  qint64 height = size.height();
  if (reader.format() == "jpeg" && isSequentialJpeg(bytes)) {
    // libjpeg decodes at n/8 of the size, the smallest n that still covers the bound.
    const double ratio =
        std::min(double(width) / std::max(1, bound.width()), double(height) / std::max(1, bound.height()));
    const qint64 eighths = std::clamp<qint64>(qint64(std::ceil(8.0 / ratio)), 1, 8);
    width = (width * eighths + 7) / 8;
    height = (height * eighths + 7) / 8;
  }
  return width * height * 4;
}

PictureDecoder::Result PictureDecoder::decode(const QByteArray& bytes, QSize bound) {
  const auto cost = decodeCost(bytes, bound);
  // A header that does not give the size cannot promise to stay within the bound.
  if (!cost) return {Outcome::notAPicture, {}};
  if (*cost > kMaxDecodeBytes) return {Outcome::tooLarge, {}};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setScaledSize(fitted(reader.size(), bound));
  QImage image = reader.read();
  if (image.isNull()) return {Outcome::notAPicture, {}};
  if (image.width() > bound.width() || image.height() > bound.height()) {
    image = image.scaled(fitted(image.size(), bound), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return {Outcome::decoded, std::move(image)};
}

PictureDecoder::PictureDecoder(const QString& label) : worker_(std::make_unique<QThreadPool>()) {
  worker_->setMaxThreadCount(1);
  worker_->setObjectName(label);
}

PictureDecoder::~PictureDecoder() { worker_->waitForDone(); }

QByteArray PictureDecoder::readFile(const QString& path, qint64 maxBytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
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

QFuture<PictureDecoder::Result> PictureDecoder::runLater(std::function<Result()> work) {
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> future = promise->future();
  promise->start();
  worker_->start([promise, work = std::move(work)] {
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

QFuture<PictureDecoder::Result> PictureDecoder::decodeLater(QByteArray bytes, QSize bound, QString savePath) {
  return runLater([bytes = std::move(bytes), bound, savePath = std::move(savePath)]() mutable {
    Result result = decode(bytes, bound);
    bytes = QByteArray();  // the download's body goes before the next one is decoded
    if (result.outcome == Outcome::decoded && !savePath.isEmpty()) save(result.image, savePath);
    return result;
  });
}

QFuture<PictureDecoder::Result> PictureDecoder::shrinkFileLater(QString path, qint64 maxBytes, QSize bound) {
  return runLater([path = std::move(path), maxBytes, bound] {
    Result result = decode(readFile(path, maxBytes), bound);
    if (result.outcome == Outcome::decoded) save(result.image, path);
    if (result.outcome == Outcome::tooLarge) QFile::remove(path);
    return result;
  });
}

}  // namespace wrenlight
