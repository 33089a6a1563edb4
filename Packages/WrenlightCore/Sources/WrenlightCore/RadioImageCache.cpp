#include "WrenlightCore/RadioImageCache.hpp"

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/BodyAllowance.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "WrenlightCore/PictureHeaderReader.hpp"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace wrenlight {
namespace {

// A channel icon is a few kilobytes; a body past this is not one.
constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;
// The whole download, long enough for the body cap at 400 KiB/s: a host that
// never answers holds one of the loads no longer than this.
constexpr auto kPictureTimeout = std::chrono::seconds(20);
// The downloaded bodies held at once, from their arrival to the end of their
// decode: two at the cap. Below kFreeBodyBytes (any logo) a body is read
// without room, and takes room for what it holds once downloaded.
constexpr qint64 kHeldBodyBytes = 2 * kMaxPictureBytes;
constexpr qint64 kFreeBodyBytes = 256 * 1024;
// A copy saved at storedSize is at most a few kilobytes; one past this is an
// older version's full-size copy, read on the worker thread, not here.
constexpr qint64 kMaxSavedCopyBytes = 64 * 1024;

// Reverse domain plus application name ("se.vyk.Driftdial"), like a bundle id.
QString bundleIdentifier() {
  const QString domain = QCoreApplication::organizationDomain();
  const QString name = QCoreApplication::applicationName();
  if (domain.isEmpty() || name.isEmpty()) return {};
  return domain + u'.' + name;
}

// Whether the file is a copy as this program saves it (a PNG whose header says
// it fits inside `bound`), which is decoded here at next to no cost. Only the
// header is read: no image reader is asked about a file in the folder (an
// older version saved downloads as they came, of any format, and those go to
// the decoder process).
bool savedHere(const QByteArray& bytes, QSize bound) {
  PictureHeaderReader reader;
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return reader.readOn(view) == PictureHeader::Outcome::header &&
         reader.header().format == PictureHeader::Format::png && reader.header().width <= bound.width() &&
         reader.header().height <= bound.height();
}

// Bodies and decodes of megabytes come and go one after another. glibc raises
// its mmap threshold to the size of each such block freed, after which the
// next ones come from the heap, where their pages stay and fragment it: with
// hostile picture hosts the peak rose 31-46 MiB over logos' and 8 MiB stayed
// after the batch. A fixed threshold keeps every block of 256 KiB or more
// mapped apart, handed back whole when freed. Process-wide, set once.
void mapLargeBlocksApart() {
  static const bool set = ::mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
  (void)set;
}

// Set once shared() made its instance. Main thread.
RadioImageCache* sharedInstance = nullptr;

}  // namespace

RadioImageCache& RadioImageCache::shared() {
  static auto* instance = sharedInstance = new RadioImageCache(platform::HttpClient::shared(), defaultCacheDirectory());
  return *instance;
}

void RadioImageCache::shutDownShared() {
  if (sharedInstance != nullptr) sharedInstance->shutDown();
}

void RadioImageCache::shutDown() { pictures_.stop(); }

QString RadioImageCache::defaultCacheDirectory() {
  const QString id = bundleIdentifier();
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath((id.isEmpty() ? QStringLiteral("Wrenlight") : id) + QStringLiteral("/ChannelImages"));
}

RadioImageCache::RadioImageCache(platform::HttpClient& http, const QString& cacheDirectory,
                                 PictureWorker::Options pictures)
    : http_(http),
      cacheDirectory_(cacheDirectory),
      bodies_(std::make_shared<platform::BodyAllowance>(kHeldBodyBytes, kFreeBodyBytes)),
      pictures_(QStringLiteral("ChannelImages"), std::move(pictures)),
      cancel_(platform::CancelToken::make()) {
  mapLargeBlocksApart();
  QDir().mkpath(cacheDirectory_);
}

RadioImageCache::~RadioImageCache() {
  // Dropped first: aborting the downloads resumes their loads at once, while the
  // cache still answers to their QPointer, and they must find no one to answer.
  waiting_.clear();
  queued_.clear();
  cancel_->cancel();
}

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
  // A load under way answers this request too: the disk is not looked at again.
  if (const auto it = waiting_.find(id); it != waiting_.end()) {
    it->push_back(std::move(completion));
    return;
  }
  const QString path = filePath(id);
  // Only a stat here: opening a FIFO put in the file's place would block.
  const QFileInfo onDisk(path);
  const bool copyOnDisk = onDisk.isFile() && onDisk.size() <= kMaxPictureBytes;
  if (copyOnDisk && onDisk.size() <= kMaxSavedCopyBytes) {
    const QByteArray saved = PictureDecoder::readFile(path, kMaxSavedCopyBytes);
    if (savedHere(saved, storedSize)) {
      if (const auto picture = PictureDecoder::decode(saved, storedSize);
          picture.outcome == PictureDecoder::Outcome::decoded) {
        remember(id, picture.image);
        completion(cache_.value(id));
        return;
      }
    }
  }
  const bool canFetch = imageURL && imageURL->isValid();
  if (!copyOnDisk && !canFetch) {
    completion(std::nullopt);
    return;
  }
  waiting_[id].push_back(std::move(completion));
  // Without an address, the copy on disk: such copies count as one host.
  const QString host = canFetch ? imageURL->host() : QString();
  queued_.push_back({id, canFetch ? imageURL : std::nullopt, copyOnDisk, host});
  startQueuedLoads();
}

void RadioImageCache::startQueuedLoads() {
  while (loading_ < maxLoads) {
    // The first in line whose host holds less than its share.
    const auto next = std::find_if(queued_.begin(), queued_.end(), [this](const Queued& queued) {
      return loadingByHost_.value(queued.host) < maxLoadsPerHost;
    });
    if (next == queued_.end()) return;
    Queued started = std::move(*next);
    queued_.erase(next);
    ++loading_;
    ++loadingByHost_[started.host];
    load(std::move(started.id), std::move(started.url), started.shrinkCopy, std::move(started.host));
  }
}

void RadioImageCache::leavePlace(const QString& host) {
  --loading_;
  if (const auto it = loadingByHost_.find(host); it != loadingByHost_.end() && --*it <= 0) loadingByHost_.erase(it);
}

void RadioImageCache::remember(const QString& id, const QImage& picture) {
  cache_.insert(id, roundedAndScaled(picture, iconSize));
}

QCoro::Task<void> RadioImageCache::load(QString id, std::optional<QUrl> url, bool shrinkCopy, QString host) {
  QPointer<RadioImageCache> self(this);
  // This load's place among maxLoads, until its download is handed to the decoder
  // with room in the body allowance.
  bool placed = true;
  PictureDecoder::Result picture;
  // A copy saved at full size by an older version: shrunk off this thread, or
  // deleted when too large to decode.
  if (shrinkCopy) {
    auto shrinking = pictures_.shrinkFileLater(filePath(id), kMaxPictureBytes, storedSize);
    picture = co_await shrinking;
    if (!self) co_return;
  }
  if (picture.outcome != PictureDecoder::Outcome::decoded && url) {
    auto request = platform::HttpRequest::get(std::move(*url));
    request.timeout = kPictureTimeout;
    request.maxBodyBytes = kMaxPictureBytes;
    request.cancelToken = cancel_;
    request.bodyAllowance = bodies_;
    // The header judges the body as it arrives: a file it refuses is not read on.
    auto refusal = std::make_shared<PictureDecoder::Outcome>(PictureDecoder::Outcome::notAPicture);
    request.screenBody = PictureDecoder::bodyScreen(storedSize, refusal);
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto sending = http_.send(std::move(request));
    platform::HttpResponse response = co_await sending;
    if (!self) co_return;
    if (response.error == platform::HttpError::BodyRefused) {
      picture.outcome = *refusal;
    } else if (response.hasResponse()) {
      // Whatever the status, only a body that decodes as a picture is kept. The
      // body moves to the worker, which lets it go once decoded; its room in
      // the allowance is given back after that. A large body took its room
      // before it was read; a small one takes it now, so that what waits for
      // the decoder is held within the allowance too.
      std::shared_ptr<void> room = std::move(response.bodyHold);
      if (!room) room = bodies_->tryTake(response.body.capacity());
      auto decoding = pictures_.decodeLater(std::move(response.body), storedSize, filePath(id), host);
      // The next download starts meanwhile: a picture slow to decode holds
      // back the decodes behind it (PictureWorker), not the downloads, until
      // the bodies waiting fill the allowance. A body it has no room for keeps
      // this place until its decode ends.
      if (room) {
        placed = false;
        leavePlace(host);
        startQueuedLoads();
      }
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
  if (placed) leavePlace(host);
  const auto completions = waiting_.take(id);
  for (const auto& completion : completions) completion(icon);
  if (!self) co_return;
  startQueuedLoads();
  // The last load of a batch: bodies and decodes of megabytes leave glibc's
  // heaps with free pages it keeps unless told. Told off this thread: going
  // through every arena took 20-35 ms after a batch of hostile hosts.
  if (loading_ == 0 && waiting_.isEmpty()) {
    QThreadPool::globalInstance()->start([] {
      platform::giveThreadASignalStack();
      ::malloc_trim(0);
    });
  }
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
