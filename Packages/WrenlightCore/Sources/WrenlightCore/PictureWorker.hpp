#pragma once

#include <QByteArray>
#include <QFuture>
#include <QSize>
#include <QString>

#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/TurnQueue.hpp"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace wrenlight {

class PictureDecoderProcess;

// Decodes downloaded pictures off the calling thread, one at a time, each in
// the decoder process (PictureDecoderProcess): the bytes are a picture host's,
// and only the kernel's limits on that process bound what decoding them
// costs. The header is read here first (PictureDecoder::plan): what it
// refuses never reaches the decoder. A decoder that runs past a picture's
// deadline, ends or is ended costs that picture (tooLarge) and the next one
// starts a fresh decoder; the decoder is ended once it has had no work for
// Options::idle, so an idle program has no second process. A picture that
// has taken the decoder Options::patience of CPU time while others wait goes
// behind every picture (PictureDecoderProcess), once: a slow file holds the
// other icons back that long, and gets its whole deadline when no other
// picture waits. Pictures wait by source (their host) and the sources take
// turns (TurnQueue), among those waiting and among those that gave way: one
// host's many pictures, each under the patience, hold another host's next one
// back by one of them, not by all.
//
// An instance owns one thread (named after its label), on which the work runs
// and from which the decoder is started and ended; the futures are finished
// there. stop() (and the destructor) ends the decoder at once and finishes
// what waits with notAPicture, unread; a picture being saved is saved whole
// first. Work asked for after that is finished at once, the same way. A
// worker that could not make the eventfd that ends an exchange at once (no
// file descriptor left) starts no decoder: every picture is notAPicture.
class PictureWorker {
 public:
  struct Options {
    // The decoder program; empty: decoderProgram().
    std::string program;
    // Its start and one picture's whole exchange.
    std::chrono::milliseconds deadline{5000};
    // A logo takes a few milliseconds; the slowest pictures the header rules
    // let through, a few tenths of a second.
    std::chrono::milliseconds patience{250};
    std::chrono::milliseconds idle{3000};
  };

  explicit PictureWorker(const QString& label);
  PictureWorker(const QString& label, Options options);
  ~PictureWorker();
  PictureWorker(const PictureWorker&) = delete;
  PictureWorker& operator=(const PictureWorker&) = delete;

  // Ends the work and joins the thread: when it returns, nothing of this
  // worker runs. Idempotent; not from the worker's own work.
  void stop();

  // decode() in the decoder, in the turn of `source` (the host the bytes came
  // from). With a savePath, a decoded image is also written there as PNG,
  // replacing the file whole (a failed write is ignored).
  QFuture<PictureDecoder::Result> decodeLater(QByteArray bytes, QSize bound, QString savePath = {},
                                              QString source = {});
  // The picture file at `path` (PictureDecoder::readFile) decoded in the
  // decoder, read only when its turn comes (files take theirs as one source).
  // Decoded, the file is replaced by the image as PNG; refused as too large,
  // it is deleted, since it would be refused every time.
  QFuture<PictureDecoder::Result> shrinkFileLater(QString path, qint64 maxBytes, QSize bound);

  // wrenlight-picture-decoder beside the program at `self` (an executable
  // file), else where this build made it, whether it is there or not.
  static std::string decoderProgram(const std::string& self);
  // The same for this program (/proc/self/exe).
  static std::string decoderProgram();

  // For tests and benchmarks: the decoder running now (0: none), how many
  // were started, and the largest peak resident memory of any of them.
  pid_t decoderProcessId() const;
  int decodersStarted() const;
  std::int64_t decoderPeakBytes() const;

 private:
  // A picture's work, given the decoder and, when it may give way, whether
  // others wait; none when it gave way.
  using Work = std::function<std::optional<PictureDecoder::Result>(PictureDecoderProcess&,
                                                                   const std::function<bool()>& othersWait)>;
  // In the turn of `source` (none: files on disk).
  QFuture<PictureDecoder::Result> runLater(Work work, QString source = {});
  void runJobs(const QString& label, const Options& options);

  struct Job;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  TurnQueue<std::unique_ptr<Job>> jobs_;
  TurnQueue<std::unique_ptr<Job>> behind_;  // gave way: run when no job waits
  bool stopping_ = false;
  pid_t decoderPid_ = 0;
  int decodersStarted_ = 0;
  std::int64_t decoderPeakBytes_ = 0;
  int wakeFd_ = -1;  // an eventfd: interrupts the exchange under way
  std::thread thread_;
};

}  // namespace wrenlight
