#include "WrenlightCore/PictureWorker.hpp"

#include "WrenlightCore/PictureDecoderProcess.hpp"
#include "WrenlightCorePaths.hpp"

#include <QFile>
#include <QPromise>
#include <QSaveFile>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace wrenlight {
namespace {


// Replaces the file whole; a failed write is ignored.
void save(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
}

// The header first, here: what it refuses never reaches the decoder.
PictureDecoder::Result decodeIn(PictureDecoderProcess& decoder, const QByteArray& bytes, QSize bound) {
  const auto plan = PictureDecoder::plan(bytes, bound);
  if (plan.outcome != PictureDecoder::Outcome::decoded) return {plan.outcome, {}};
  return decoder.decode(bytes, bound, plan.size);
}

}  // namespace

struct PictureWorker::Job {
  Work work;
  std::shared_ptr<QPromise<PictureDecoder::Result>> promise;
};

PictureWorker::PictureWorker(const QString& label) : PictureWorker(label, Options{}) {}

PictureWorker::PictureWorker(const QString& label, Options options)
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (options.program.empty()) options.program = wrenlightpaths::kPictureDecoderProgram;
  thread_ = std::thread([this, label, options] { runJobs(label, options); });
}

PictureWorker::~PictureWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  const std::uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
  thread_.join();
  ::close(wakeFd_);
}

void PictureWorker::runJobs(const QString& label, const Options& options) {
  ::pthread_setname_np(::pthread_self(), label.left(15).toLocal8Bit().constData());
  // Started and ended from this thread only: the decoder is killed when the
  // thread that started it ends, so this one outlives it.
  PictureDecoderProcess decoder(options.program, options.deadline, wakeFd_,
                                [this](const PictureDecoderProcess& changed) {
                                  std::lock_guard lock(mutex_);
                                  decoderPid_ = changed.processId();
                                  decodersStarted_ = changed.started();
                                  endedPeakBytes_ = changed.endedPeakBytes();
                                });
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty() && !stopping_ && decoder.processId() > 0) {
      // No work for a while: the decoder goes.
      if (!wake_.wait_for(lock, options.idle, [this] { return !jobs_.empty() || stopping_; })) {
        lock.unlock();
        decoder.end();
        lock.lock();
        continue;
      }
    }
    wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (stopping_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job->promise->addResult(job->work(decoder));
    job->promise->finish();
    lock.lock();
  }
  // Going: what waits is answered unread.
  for (auto& job : jobs_) {
    job->promise->addResult(PictureDecoder::Result{});
    job->promise->finish();
  }
  jobs_.clear();
  lock.unlock();
  decoder.end();
}

QFuture<PictureDecoder::Result> PictureWorker::runLater(Work work) {
  auto job = std::make_unique<Job>(Job{std::move(work), std::make_shared<QPromise<PictureDecoder::Result>>()});
  QFuture<PictureDecoder::Result> future = job->promise->future();
  job->promise->start();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return future;
}

QFuture<PictureDecoder::Result> PictureWorker::decodeLater(QByteArray bytes, QSize bound, QString savePath) {
  return runLater([bytes = std::move(bytes), bound, savePath = std::move(savePath)](
                      PictureDecoderProcess& decoder) mutable {
    PictureDecoder::Result result = decodeIn(decoder, bytes, bound);
    bytes = QByteArray();  // the download's body goes before the next one is decoded
    if (result.outcome == PictureDecoder::Outcome::decoded && !savePath.isEmpty()) save(result.image, savePath);
    return result;
  });
}

QFuture<PictureDecoder::Result> PictureWorker::shrinkFileLater(QString path, qint64 maxBytes, QSize bound) {
  return runLater([path = std::move(path), maxBytes, bound](PictureDecoderProcess& decoder) {
    PictureDecoder::Result result = decodeIn(decoder, PictureDecoder::readFile(path, maxBytes), bound);
    if (result.outcome == PictureDecoder::Outcome::decoded) save(result.image, path);
    if (result.outcome == PictureDecoder::Outcome::tooLarge) QFile::remove(path);
    return result;
  });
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
  std::int64_t running = 0;
  if (decoderPid_ > 0) {
    // Its peak so far; one reaped just now has left no file (its peak came with its end).
    QFile status(QStringLiteral("/proc/%1/status").arg(decoderPid_));
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) running = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
      }
    }
  }
  return std::max(endedPeakBytes_, running);
}

}  // namespace wrenlight
