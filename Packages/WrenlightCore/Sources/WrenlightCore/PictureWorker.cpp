#include "WrenlightCore/PictureWorker.hpp"

#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "WrenlightCore/PictureDecoderProcess.hpp"
#include "WrenlightCorePaths.hpp"

#include <QFile>
#include <QPromise>
#include <QSaveFile>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace wrenlight {
namespace {

// Replaces the file whole; a failed write is ignored.
void save(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
}

// The header first, here: what it refuses never reaches the decoder.
std::optional<PictureDecoder::Result> decodeIn(PictureDecoderProcess& decoder, const QByteArray& bytes, QSize bound,
                                               const std::function<bool()>& othersWait) {
  const auto plan = PictureDecoder::plan(bytes, bound);
  if (plan.outcome != PictureDecoder::Outcome::decoded) return PictureDecoder::Result{plan.outcome, {}};
  return decoder.decode(bytes, bound, plan.size, othersWait);
}

}  // namespace

struct PictureWorker::Job {
  QString source;
  Work work;
  std::shared_ptr<QPromise<PictureDecoder::Result>> promise;
  bool mayGiveWay = true;
};

PictureWorker::PictureWorker(const QString& label) : PictureWorker(label, Options{}) {}

PictureWorker::PictureWorker(const QString& label, Options options)
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without it an exchange under way could not be ended when the worker goes
  // (its owner would wait up to a picture's deadline): no decoder then.
  if (wakeFd_ < 0) {
    qWarning("The picture worker %s has no wake-up (%s): pictures are not shown", qUtf8Printable(label),
             std::strerror(errno));
  }
  if (options.program.empty()) options.program = decoderProgram();
  thread_ = std::thread([this, label, options] { runJobs(label, options); });
}

PictureWorker::~PictureWorker() {
  stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PictureWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void PictureWorker::runJobs(const QString& label, const Options& options) {
  ::pthread_setname_np(::pthread_self(), label.left(15).toLocal8Bit().constData());
  platform::giveThreadASignalStack();
  // Started and ended from this thread only: the decoder is killed when the
  // thread that started it ends, so this one outlives it.
  PictureDecoderProcess decoder(options.program, options.deadline, options.patience, wakeFd_,
                                [this](const PictureDecoderProcess& changed) {
                                  std::lock_guard lock(mutex_);
                                  decoderPid_ = changed.processId();
                                  decodersStarted_ = changed.started();
                                  decoderPeakBytes_ = changed.peakBytes();
                                });
  std::unique_lock lock(mutex_);
  const auto hasWork = [this] { return !jobs_.empty() || !behind_.empty() || stopping_; };
  const std::function<bool()> othersWait = [this] {
    std::lock_guard waiting(mutex_);
    return !jobs_.empty();
  };
  while (true) {
    if (!hasWork() && decoder.processId() > 0) {
      // No work for a while: the decoder goes.
      if (!wake_.wait_for(lock, options.idle, hasWork)) {
        lock.unlock();
        decoder.end();
        lock.lock();
        continue;
      }
    }
    wake_.wait(lock, hasWork);
    if (stopping_) break;
    // Those that gave way only when no other waits.
    auto job = !jobs_.empty() ? jobs_.pop() : behind_.pop();
    lock.unlock();
    auto result = wakeFd_ < 0 ? PictureDecoder::Result{}
                              : job->work(decoder, job->mayGiveWay ? othersWait : std::function<bool()>());
    if (!result) {
      job->mayGiveWay = false;
      lock.lock();
      const QString source = job->source;
      behind_.push(source, std::move(job));
      continue;
    }
    job->promise->addResult(std::move(*result));
    job->promise->finish();
    lock.lock();
  }
  // Going: what waits is answered unread.
  for (auto* queue : {&jobs_, &behind_}) {
    while (!queue->empty()) {
      const auto job = queue->pop();
      job->promise->addResult(PictureDecoder::Result{});
      job->promise->finish();
    }
  }
  lock.unlock();
  decoder.end();
}

QFuture<PictureDecoder::Result> PictureWorker::runLater(Work work, QString source) {
  auto job = std::make_unique<Job>(Job{source, std::move(work), std::make_shared<QPromise<PictureDecoder::Result>>()});
  QFuture<PictureDecoder::Result> future = job->promise->future();
  job->promise->start();
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      jobs_.push(source, std::move(job));
      wake_.notify_one();
      return future;
    }
  }
  // Stopped: no thread is left to answer it.
  job->promise->addResult(PictureDecoder::Result{});
  job->promise->finish();
  return future;
}

QFuture<PictureDecoder::Result> PictureWorker::decodeLater(QByteArray bytes, QSize bound, QString savePath,
                                                           QString source) {
  return runLater(
      [bytes = std::move(bytes), bound, savePath = std::move(savePath)](
          PictureDecoderProcess& decoder, const std::function<bool()>& othersWait) mutable {
        auto result = decodeIn(decoder, bytes, bound, othersWait);
        if (!result) return result;
        bytes = QByteArray();  // the download's body goes before the next one is decoded
        if (result->outcome == PictureDecoder::Outcome::decoded && !savePath.isEmpty()) save(result->image, savePath);
        return result;
      },
      std::move(source));
}

QFuture<PictureDecoder::Result> PictureWorker::shrinkFileLater(QString path, qint64 maxBytes, QSize bound) {
  return runLater([path = std::move(path), maxBytes, bound](PictureDecoderProcess& decoder,
                                                            const std::function<bool()>& othersWait) {
    auto result = decodeIn(decoder, PictureDecoder::readFile(path, maxBytes), bound, othersWait);
    if (!result) return result;
    if (result->outcome == PictureDecoder::Outcome::decoded) save(result->image, path);
    if (result->outcome == PictureDecoder::Outcome::tooLarge) QFile::remove(path);
    return result;
  });
}

std::string PictureWorker::decoderProgram(const std::string& self) {
  // Beside the program first: a build tree moved, or a program and its
  // decoder copied somewhere together, no longer has the path built in.
  const std::filesystem::path beside = std::filesystem::path(self).parent_path() / "wrenlight-picture-decoder";
  std::error_code error;
  if (!self.empty() && std::filesystem::is_regular_file(beside, error) && ::access(beside.c_str(), X_OK) == 0) {
    return beside.string();
  }
  return wrenlightpaths::kPictureDecoderProgram;
}

std::string PictureWorker::decoderProgram() {
  std::error_code error;
  return decoderProgram(std::filesystem::read_symlink("/proc/self/exe", error).string());
}

pid_t PictureWorker::decoderProcessId() const {
  std::lock_guard lock(mutex_);
  return decoderPid_;
}

int PictureWorker::decodersStarted() const {
  std::lock_guard lock(mutex_);
  return decodersStarted_;
}

std::int64_t PictureWorker::decoderPeakBytes() const {
  std::lock_guard lock(mutex_);
  return decoderPeakBytes_;
}

}  // namespace wrenlight
