#include "Driftdial/Playback/StreamBuffer.hpp"

#include "Driftdial/Playback/BufferFolder.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include "Platform/MediaPlayer/RecordingIndex.hpp"

namespace driftdial {

namespace {

constexpr int kTransferTimeoutMs = 60'000;
constexpr std::size_t kThreadNameMax = 15;  // pthread names hold 15 characters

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

StreamBuffer::StreamBuffer(Limits limits, std::filesystem::path directory)
    : limits_(limits),
      filePath_(bufferPath(std::move(directory))),
      worker_(std::make_unique<QObject>()),
      index_(std::make_shared<platform::RecordingIndex>()) {
  thread_.setObjectName(QString::fromLatin1(kQueueLabel));
  worker_->moveToThread(&thread_);
  thread_.start();
  onQueue([] {
    const std::string name = std::string(kQueueLabel).substr(0, kThreadNameMax);
    pthread_setname_np(pthread_self(), name.c_str());
  });
}

StreamBuffer::~StreamBuffer() {
  stop();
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
  onQueue([this, url] {
    const int created = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    fileHandle_ = ::open(filePath_.c_str(), O_WRONLY | O_CLOEXEC);
    bytesWritten_ = 0;
    index_ = std::make_shared<platform::RecordingIndex>();

    if (network_ == nullptr) network_ = new QNetworkAccessManager();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTransferTimeoutMs);
    dataTask_ = network_->get(request);
    // Bounded: when it is full Qt stops reading the socket and TCP holds the server back.
    dataTask_->setReadBufferSize(kReadBufferBytes);
    // Any status and content type is recorded; the end of the stream and errors are not watched.
    QObject::connect(dataTask_, &QNetworkReply::readyRead, worker_.get(), [this, reply = dataTask_] {
      if (reply == dataTask_) readReply();
    });
  });
}

void StreamBuffer::stop() {
  onQueue([this] {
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
void StreamBuffer::readReply() {
  QByteArray chunk;
  while (dataTask_ != nullptr && dataTask_->bytesAvailable() > 0) {
    chunk = dataTask_->read(kChunkBytes);
    if (chunk.isEmpty()) break;
    appendOnQueue(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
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
