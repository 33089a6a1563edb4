#pragma once

#include <QByteArray>
#include <QSize>

#include "WrenlightCore/PictureDecoder.hpp"
#include "WrenlightCore/PictureDecoderLog.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenlight {

// The decoder process as the program sees it: the program `program`
// (wrenlight-picture-decoder, which runs PictureDecoderService), started when
// a picture needs it with next to nothing of the program's environment, in a
// session of its own (no terminal), handed one picture at a time over a
// socket pair once it said it is ready, and ended by its process id, SIGKILL,
// then reaped here. Its error output is a pipe read here and passed on
// bounded (PictureDecoderLog), never the program's own. It holds itself to
// its kernel limits; this side holds it to a wall-clock deadline for each
// picture (its start and the whole exchange) and reads back only an image of
// the size asked for. A decoder that misses the deadline, ends, or replies
// other than asked is ended, and the picture is tooLarge: no picture, and not
// worth trying again. The next picture starts a fresh decoder.
//
// A picture that has taken the decoder `patience` of CPU time while others
// wait (counted from its request, past the decoder's start) gives way: the
// decoder is ended, and the caller puts the picture behind the others (then
// without giving way again), so that one slow file holds the others back that
// long, not its whole deadline.
//
// One thread: the worker's (PictureWorker). The decoder is killed by the
// kernel when the thread that started it ends, and when this program ends;
// so the thread must outlive the decoder. A read of `wakeFd` (an eventfd the
// owner writes to) ends the exchange under way, and its decoder, at once.
class PictureDecoderProcess {
 public:
  // `changed` runs (on this thread) whenever a decoder was started or ended,
  // and after each picture (its peak).
  PictureDecoderProcess(std::string program, std::chrono::milliseconds deadline, std::chrono::milliseconds patience,
                        int wakeFd, std::function<void(const PictureDecoderProcess&)> changed);
  ~PictureDecoderProcess();
  PictureDecoderProcess(const PictureDecoderProcess&) = delete;
  PictureDecoderProcess& operator=(const PictureDecoderProcess&) = delete;

  // decode(bytes, bound) in the decoder, whose image must be of `size`
  // (PictureDecoder::plan). A decoder that cannot start gives notAPicture,
  // and so does a wake-up (the owner is going). None when it gave way to
  // others while `othersWait` held (none given: it never does).
  std::optional<PictureDecoder::Result> decode(const QByteArray& bytes, QSize bound, QSize size,
                                               const std::function<bool()>& othersWait = {});
  // Ends the decoder, if one runs.
  void end();

  pid_t processId() const { return pid_; }
  int started() const { return started_; }
  // The largest peak resident memory of the decoders so far, as seen every
  // tenth of a second of a decode, after each picture and when one was ended.
  std::int64_t peakBytes() const { return peakBytes_; }

 private:
  bool start();
  // The decoder's word that it is set up, before its first picture: what its
  // start cost is not charged to that picture.
  bool awaitReady(std::chrono::steady_clock::time_point deadline);
  // What its error output holds now, passed on to the log; the pipe closed at its end of file.
  void readErrors();
  // Reaps the decoder (waitpid with `options`); false while it runs.
  bool reap(int options);
  // All of `size` bytes sent or received before `deadline`, without a wake-up.
  bool sendAll(const void* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
  bool receiveAll(void* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
  // Waits until the socket is ready for `events`; false past the deadline, on
  // a wake-up, a hang-up, or when the picture gives way.
  bool waitFor(short events, std::chrono::steady_clock::time_point deadline);
  // The decoder's CPU time so far.
  std::chrono::milliseconds decoderCpu() const;
  void notePeak();

  const std::string program_;
  const std::chrono::milliseconds deadline_;
  const std::chrono::milliseconds patience_;
  const int wakeFd_;
  const std::function<void(const PictureDecoderProcess&)> changed_;
  const std::vector<std::string> environment_;
  pid_t pid_ = 0;
  int socket_ = -1;
  int errors_ = -1;  // the read end of its error output
  bool ready_ = false;
  PictureDecoderLog log_;
  bool woken_ = false;
  // While a reply is awaited: whether others wait, and the decoder's CPU time at the request.
  const std::function<bool()>* othersWait_ = nullptr;
  std::chrono::milliseconds cpuAtRequest_{0};
  bool gaveWay_ = false;
  int started_ = 0;
  bool reportedNoStart_ = false;
  std::int64_t peakBytes_ = 0;
};

}  // namespace wrenlight
