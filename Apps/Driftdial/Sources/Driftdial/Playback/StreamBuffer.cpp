#include "Driftdial/Playback/StreamBuffer.hpp"

#include "Driftdial/Playback/BufferFolder.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include "Platform/Http/BoundedNetworkAccessManager.hpp"
#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

namespace driftdial {

namespace {

constexpr int kTransferTimeoutMs = 60'000;
constexpr std::size_t kThreadNameMax = 15;  // pthread names hold 15 characters
constexpr std::chrono::milliseconds kShortestDeliveryLook{50};

std::filesystem::path bufferPath(std::filesystem::path directory) {
  if (directory.empty()) directory = BufferFolder::forThisProcess();
  if (directory.empty()) directory = QDir::tempPath().toStdString();
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  return directory / ("driftdial_buffer_" + uuid.toStdString() + ".mp3");
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

StreamBuffer::StreamBuffer() : StreamBuffer(Limits{}) {}

StreamBuffer::StreamBuffer(Limits limits, std::filesystem::path directory, Clock now)
    : limits_(limits),
      now_(std::move(now)),
      filePath_(bufferPath(std::move(directory))),
      home_(std::make_unique<QObject>()),
      worker_(std::make_unique<QObject>()),
      index_(std::make_shared<platform::RecordingIndex>()) {
  thread_.setObjectName(QString::fromLatin1(kQueueLabel));
  worker_->moveToThread(&thread_);
  thread_.start();
  onQueue([] {
    const std::string name = std::string(kQueueLabel).substr(0, kThreadNameMax);
    pthread_setname_np(pthread_self(), name.c_str());
    platform::giveThreadASignalStack();
  });
}

StreamBuffer::~StreamBuffer() {
  stop();
  home_.reset();  // drops failures still on their way
  onQueue([this] {
    delete network_;  // made on this thread, so deleted here
    network_ = nullptr;
  });
  thread_.quit();
  thread_.wait();
  worker_.reset();  // its thread has finished
}

void StreamBuffer::onQueue(const std::function<void()>& work) const {
  if (QThread::currentThread() == &thread_) {
    work();
    return;
  }
  QMetaObject::invokeMethod(worker_.get(), work, Qt::BlockingQueuedConnection);
}

std::int64_t StreamBuffer::bytesWritten() const {
  std::int64_t count = 0;
  onQueue([&] { count = bytesWritten_; });
  return count;
}

void StreamBuffer::start(const QUrl& url) {
  stop();
  const std::uint64_t generation = ++generation_;
  onQueue([this, url, generation] {
    const int created = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    fileHandle_ = ::open(filePath_.c_str(), O_WRONLY | O_CLOEXEC);
    bytesWritten_ = 0;
    index_ = std::make_shared<platform::RecordingIndex>();

    if (network_ == nullptr) network_ = new platform::BoundedNetworkAccessManager();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTransferTimeoutMs);
    dataTask_ = network_->get(request);
    // Bounded: when it is full Qt stops reading the socket and TCP holds the server back.
    dataTask_->setReadBufferSize(kReadBufferBytes);
    // Any content type is recorded.
    QObject::connect(dataTask_, &QNetworkReply::readyRead, worker_.get(), [this, reply = dataTask_] {
      if (reply == dataTask_) readReply();
    });
    watchReply(generation);
  });
}

// Everything that ends the request other than stop(). Runs on the queue.
void StreamBuffer::watchReply(std::uint64_t generation) {
  QNetworkReply* reply = dataTask_;
  if (watchdog_ == nullptr) {
    watchdog_ = new QTimer(worker_.get());
    watchdog_->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the clock still has the last word.
    watchdog_->setTimerType(Qt::PreciseTimer);
  }
  watchdog_->disconnect();
  receivedData_ = false;
  QObject::connect(watchdog_, &QTimer::timeout, worker_.get(), [this, generation] {
    if (!watchdogRanOut()) return;
    failOnQueue(generation, true,
                receivedData_
                    ? QStringLiteral("no data for %1 s").arg(static_cast<double>(watchdogAllowance_.count()) / 1000.0)
                    : QStringLiteral("no audio data within %1 s").arg(limits_.firstDataDeadline.count() / 1000.0));
  });
  armWatchdog(limits_.firstDataDeadline);
  if (deliveryCheck_ == nullptr) deliveryCheck_ = new QTimer(worker_.get());
  deliveryCheck_->disconnect();
  deliveryCheck_->stop();
  delivered_.clear();
  deliveryCheck_->setInterval(std::max(limits_.trickleWindow / 10, kShortestDeliveryLook));
  QObject::connect(deliveryCheck_, &QTimer::timeout, worker_.get(), [this, generation] { checkDelivery(generation); });
  // An error page is not audio: the status decides before its body is recorded.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, worker_.get(), [this, reply, generation] {
    if (reply != dataTask_) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
      failOnQueue(generation, true,
                  QStringLiteral("HTTP %1 %2")
                      .arg(status)
                      .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    }
  });
  QObject::connect(reply, &QNetworkReply::errorOccurred, worker_.get(), [this, reply, generation] {
    if (reply == dataTask_) failOnQueue(generation, false, reply->errorString());
  });
  QObject::connect(reply, &QNetworkReply::finished, worker_.get(), [this, reply, generation] {
    if (reply == dataTask_) failOnQueue(generation, false, QStringLiteral("the server ended the stream"));
  });
}

void StreamBuffer::armWatchdog(std::chrono::milliseconds allowance) {
  watchdogAllowance_ = allowance;
  watchdogDeadline_ = now_() + allowance;
  watchdog_->start(allowance);
}

bool StreamBuffer::watchdogRanOut() {
  const auto left = watchdogDeadline_ - now_();
  if (left <= std::chrono::steady_clock::duration::zero()) return true;
  watchdog_->start(std::chrono::ceil<std::chrono::milliseconds>(left));
  return false;
}

// `running`: the reply is still going and is aborted here; one that reported
// its own error or end must not be (Qt would report the error twice).
void StreamBuffer::failOnQueue(std::uint64_t generation, bool running, const QString& reason) {
  if (dataTask_ == nullptr) return;
  QNetworkReply* reply = dataTask_;
  dataTask_ = nullptr;
  QObject::disconnect(reply, nullptr, worker_.get(), nullptr);
  if (running) reply->abort();
  reply->deleteLater();
  watchdog_->stop();
  deliveryCheck_->stop();
  QMetaObject::invokeMethod(
      home_.get(),
      [this, generation, reason, recordedSome = receivedData_] {
        if (generation == generation_ && onFailure) onFailure(reason, recordedSome);
      },
      Qt::QueuedConnection);
}

void StreamBuffer::stop() {
  ++generation_;
  onQueue([this] {
    if (watchdog_ != nullptr) watchdog_->stop();
    if (deliveryCheck_ != nullptr) deliveryCheck_->stop();
    if (dataTask_ != nullptr) {
      QNetworkReply* reply = dataTask_;
      dataTask_ = nullptr;
      QObject::disconnect(reply, nullptr, worker_.get(), nullptr);
      reply->abort();
      reply->deleteLater();
    }
    closeWriteHandle();
    std::error_code ignored;
    std::filesystem::remove(filePath_, ignored);
  });
}

// Writes what the reply holds in chunks of at most kChunkBytes.
// One buffer of exactly a chunk: read(kChunkBytes) would allocate twice that
// per chunk, which AddressSanitizer maps and unmaps afresh each time.
void StreamBuffer::readReply() {
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  while (dataTask_ != nullptr && dataTask_->bytesAvailable() > 0) {
    const qint64 got = dataTask_->read(chunk.data(), kChunkBytes);
    if (got <= 0) break;
    if (!receivedData_) {
      // The trickle rule's first look: nothing yet.
      delivered_.push_back({now_(), std::nullopt, index_->endOffset()});
      deliveryCheck_->start();
    }
    receivedData_ = true;
    appendOnQueue(std::string_view(chunk.constData(), static_cast<std::size_t>(got)));
    armWatchdog(stallAllowance());
  }
}

std::chrono::milliseconds StreamBuffer::stallAllowance() const {
  const auto pages = std::chrono::duration<double>(2 * index_->longestPageSeconds());
  return limits_.stallTimeout +
         std::min(limits_.stallTimeout, std::chrono::duration_cast<std::chrono::milliseconds>(pages));
}

// The trickle rule: what arrived since the newest look that is a whole window
// old, looked at every tenth of a window. Runs on the queue.
void StreamBuffer::checkDelivery(std::uint64_t generation) {
  const auto now = now_();
  const auto recorded = index_->timeRange();
  delivered_.push_back({now, recorded ? std::optional<double>(recorded->second) : std::nullopt, index_->endOffset()});
  while (delivered_.size() > 1 && now - delivered_[1].at >= limits_.trickleWindow) delivered_.pop_front();
  const Delivered& from = delivered_.front();
  const Delivered& to = delivered_.back();
  if (now - from.at < limits_.trickleWindow) return;
  const double span = std::chrono::duration<double>(now - from.at).count();
  if (to.soundSeconds) {
    const double sound = *to.soundSeconds - from.soundSeconds.value_or(0.0);
    if (sound < limits_.trickleShare * span)
      failOnQueue(generation, true,
                  QStringLiteral("too little data: %1 s of sound in %2 s").arg(sound, 0, 'f', 1).arg(span, 0, 'f', 0));
  } else if (const auto bytes = static_cast<double>(to.bytes - from.bytes);
             bytes < limits_.trickleBytesPerSecond * span) {
    failOnQueue(generation, true, QStringLiteral("too little data: %1 bytes in %2 s").arg(bytes).arg(span, 0, 'f', 0));
  }
}

void StreamBuffer::appendData(std::string_view data) {
  onQueue([this, data] { appendOnQueue(data); });
}

void StreamBuffer::appendOnQueue(std::string_view data) {
  // A failed write (full disk) loses that chunk; the count still moves on so
  // rotation keeps bounding the file.
  if (fileHandle_ >= 0) writeAll(fileHandle_, data.data(), data.size());
  bytesWritten_ += static_cast<std::int64_t>(data.size());
  index_->append(data);
  if (bytesWritten_ > limits_.rotationThreshold) rotateFile();
}

void StreamBuffer::closeWriteHandle() {
  if (fileHandle_ >= 0) ::close(fileHandle_);
  fileHandle_ = -1;
}

void StreamBuffer::openWriteHandleAtEnd() {
  fileHandle_ = ::open(filePath_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fileHandle_ >= 0) ::lseek(fileHandle_, 0, SEEK_END);
}

// Keeps the newest maxBytes: copies them to "<file>.rotating" in pieces and
// renames that over the file. Any failure leaves the file as it was and the
// count above the threshold, so the next chunk tries again.
void StreamBuffer::rotateFile() {
  closeWriteHandle();
  const std::filesystem::path rotating = filePath_.string() + ".rotating";
  struct stat st {};
  const bool sized = ::stat(filePath_.c_str(), &st) == 0;
  if (sized && st.st_size > limits_.maxBytes) {
    bool copied = false;
    const int in = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0 && ::lseek(in, st.st_size - limits_.maxBytes, SEEK_SET) >= 0) {
      const int out = ::open(rotating.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0) {
        std::vector<char> piece(limits_.copyPieceBytes);
        copied = true;
        for (;;) {
          const ssize_t got = ::read(in, piece.data(), piece.size());
          if (got == 0) break;
          if (got < 0 || !writeAll(out, piece.data(), static_cast<std::size_t>(got))) {
            copied = false;
            break;
          }
        }
        ::close(out);
      }
    }
    if (in >= 0) ::close(in);
    if (copied && ::rename(rotating.c_str(), filePath_.c_str()) == 0) {
      openWriteHandleAtEnd();
      bytesWritten_ = limits_.maxBytes;
      index_->cutBack(index_->endOffset() - static_cast<std::uint64_t>(limits_.maxBytes));
      return;
    }
    std::error_code ignored;
    std::filesystem::remove(rotating, ignored);
  }
  openWriteHandleAtEnd();
}

}  // namespace driftdial
