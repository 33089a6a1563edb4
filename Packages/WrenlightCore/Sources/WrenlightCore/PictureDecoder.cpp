#include "WrenlightCore/PictureDecoder.hpp"

#include "WrenlightCore/PictureHeader.hpp"
#include "WrenlightCore/PictureHeaderReader.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace wrenlight {
namespace {

QByteArray formatName(PictureHeader::Format format) {
  switch (format) {
    case PictureHeader::Format::jpeg:
      return "jpeg";
    case PictureHeader::Format::png:
      return "png";
    case PictureHeader::Format::gif:
      return "gif";
  }
  return {};
}

std::string_view view(QByteArrayView bytes) { return {bytes.data(), static_cast<std::size_t>(bytes.size())}; }

PictureHeader::Outcome readHeader(QByteArrayView bytes, PictureHeader& header) {
  return PictureHeader::read(view(bytes), header);
}

// What a header read so far tells: nothing yet, or notAPicture, tooLarge
// (memory or time), or decoded (worth reading on).
std::optional<PictureDecoder::Outcome> verdict(PictureHeader::Outcome read, const PictureHeader& header, QSize bound) {
  switch (read) {
    case PictureHeader::Outcome::needMore:
      return std::nullopt;
    case PictureHeader::Outcome::invalid:
      return PictureDecoder::Outcome::notAPicture;
    case PictureHeader::Outcome::header:
      break;
  }
  const bool tooLarge =
      header.decodeCost(bound.width(), bound.height()) > PictureDecoder::kMaxDecodeBytes || header.slowToDecode();
  return tooLarge ? PictureDecoder::Outcome::tooLarge : PictureDecoder::Outcome::decoded;
}

// The bytes, as a file whose end comes early once readOn() no longer holds.
class ReadingWhile : public QIODevice {
 public:
  ReadingWhile(const QByteArray& bytes, const std::function<bool()>& readOn) : bytes_(bytes), readOn_(readOn) {}
  bool isSequential() const override { return false; }
  qint64 size() const override { return bytes_.size(); }
  // Past the cut, also for a reader that asks before it reads.
  bool atEnd() const override { return cut_ || QIODevice::atEnd(); }
  qint64 bytesAvailable() const override { return cut_ ? 0 : QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (cut_ || !readOn_()) {
      cut_ = true;
      return 0;
    }
    const qint64 count = std::clamp<qint64>(bytes_.size() - pos(), 0, maxSize);
    std::copy_n(bytes_.constData() + pos(), count, data);
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray& bytes_;
  const std::function<bool()>& readOn_;
  bool cut_ = false;
};

// `size` scaled down to fit inside `bound`, keeping its aspect; never enlarged.
QSize fitted(QSize size, QSize bound) {
  if (size.width() <= bound.width() && size.height() <= bound.height()) return size;
  return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

std::optional<qint64> PictureDecoder::decodeCost(const QByteArray& bytes, QSize bound) {
  PictureHeader header;
  if (readHeader(bytes, header) != PictureHeader::Outcome::header) return std::nullopt;
  return header.decodeCost(bound.width(), bound.height());
}

PictureDecoder::Plan PictureDecoder::plan(QByteArrayView bytes, QSize bound) {
  PictureHeaderReader reader;
  const auto outcome = verdict(reader.readOn(view(bytes)), reader.header(), bound).value_or(Outcome::notAPicture);
  if (outcome != Outcome::decoded) return {outcome, {}};
  return {outcome, fitted(QSize(int(reader.header().width), int(reader.header().height)), bound)};
}

std::optional<PictureDecoder::Outcome> PictureDecoder::screen(QByteArrayView start, QSize bound) {
  PictureHeaderReader reader;
  const auto read = reader.readOn(view(start));
  return verdict(read, reader.header(), bound);
}

std::function<platform::HttpRequest::BodyVerdict(QByteArrayView)> PictureDecoder::bodyScreen(
    QSize bound, std::shared_ptr<Outcome> refusal) {
  using Verdict = platform::HttpRequest::BodyVerdict;
  // Shared by the copies a request makes of its screen; one body's.
  auto reader = std::make_shared<PictureHeaderReader>();
  return [bound, refusal = std::move(refusal), reader](QByteArrayView start) {
    const auto read = reader->readOn(view(start));
    const auto outcome = verdict(read, reader->header(), bound);
    if (!outcome) return Verdict::needMore;
    if (*outcome == Outcome::decoded) return Verdict::accept;
    if (refusal) *refusal = *outcome;
    return Verdict::refuse;
  };
}

PictureDecoder::Result PictureDecoder::decode(const QByteArray& bytes, QSize bound,
                                              const std::function<bool()>& readOn) {
  PictureHeader header;
  // A header that does not give the size cannot promise to stay within the bound.
  const auto outcome = verdict(readHeader(bytes, header), header, bound).value_or(Outcome::notAPicture);
  if (outcome != Outcome::decoded) return {outcome, {}};
  // Too short for its rows: the reader would fail at their end, after all the work.
  if (header.cutShort()) return {Outcome::notAPicture, {}};
  QBuffer buffer;
  buffer.setData(bytes);  // shared, not copied
  buffer.open(QIODevice::ReadOnly);
  // Unbuffered: each piece the reader takes is asked for.
  ReadingWhile bounded(bytes, readOn);
  if (readOn) bounded.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  QIODevice& file = readOn ? static_cast<QIODevice&>(bounded) : buffer;
  // Only the reader of the format the signature named: no other plug-in is
  // asked, since some read the whole file to answer.
  QImageReader reader(&file, formatName(header.format));
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const QSize size = fitted(QSize(int(header.width), int(header.height)), bound);
  reader.setScaledSize(size);
  QImage image = reader.read();
  if (image.isNull()) return {Outcome::notAPicture, {}};
  // The size the header promised, which the decoder process is held to.
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return {Outcome::decoded, std::move(image)};
}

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

}  // namespace wrenlight
