#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gst/app/gstappsrc.h>

namespace platform {

class RecordingIndex;

// Feeds a local file that is still being written into a push-mode appsrc in
// TIME format. The time-to-byte mapping is the writer's RecordingIndex, not
// GStreamer's: a seek arrives here as a stream time, is turned into the
// recording offset of the frame that starts that second, and the first buffer
// from there carries that frame's time. The parser downstream is told the
// source is not byte-seekable, so it keeps no seek index of its own, and no
// clock can disagree with the file after a cut-back.
//
// An Ogg stream is started at the page the index gives for `startAt`, its
// header pages (RecordingIndex::headersFor) pushed first; the demuxer times
// its pages itself, from where it started, so the owner shifts the segments
// it sends by timelineShift() to put them on the index's time. A start before
// the index has timed the stream's first page waits for it. (The owner starts
// a new feeder to jump in an Ogg stream: the demuxer seeks only by bisecting
// a source it can seek in by bytes.)
//
// At the end of the written data it waits for the index to report more
// (woken by the writer, never polling) instead of ending the stream. When the
// writer cuts the file back (a new file holding the old one's last `keptTail`
// bytes renamed over it) the feeder moves into the new file at once and
// closes the old one; if the cut took bytes it had not read yet, it tells its
// owner the oldest time still kept (`onCutPastReader`), which seeks there.
//
// Owned by GstMediaPlayer, one per pipeline. attach() starts a reader thread;
// needData/enoughData/seek/segmentStart/timelineShift are called on GStreamer
// streaming threads (from the player's trampolines), onCutPastReader on the
// reader thread. The destructor stops the thread; the pipeline must be in
// NULL state first so no callback runs any more.
class GrowingFileFeeder {
 public:
  GrowingFileFeeder(std::string path, std::optional<std::int64_t> keptTail, std::shared_ptr<RecordingIndex> index,
                    double startAt = 0.0);
  ~GrowingFileFeeder();
  GrowingFileFeeder(const GrowingFileFeeder&) = delete;
  GrowingFileFeeder& operator=(const GrowingFileFeeder&) = delete;

  void attach(GstAppSrc* source);
  void needData();
  void enoughData();
  // A seek to `nanos` of stream time.
  bool seek(std::uint64_t nanos);
  // The stream time a new segment must start at when the data starts later
  // than asked (the asked time was cut off, or lies past the newest data).
  // Taken once.
  std::optional<std::uint64_t> takeSegmentStart();

  // How an Ogg demuxer's time, which starts at the page the feeder started at,
  // maps to the index's: that page's index time (`origin`), and how far past
  // it the start was asked (`clip`, the sound before it is dropped). Absent
  // for other formats and until the start is known.
  struct TimelineShift {
    double origin = 0;
    double clip = 0;
  };
  std::optional<TimelineShift> timelineShift() const;

  // An Ogg stream known as one when the feeder was made: fed as plain bytes
  // (never sought in; its demuxer wants its segment in bytes).
  bool feedsBytes() const { return feedsBytes_; }

  // False once the file at the path was replaced in an unannounced way and the
  // old one is used up.
  bool following() const { return following_.load(); }

  std::function<void(double seconds)> onCutPastReader;

 private:
  void run();
  // False while the jump cannot be placed yet (an Ogg stream not timed so far).
  bool resolveJump();
  bool pathStillNamesOpenFile() const;
  bool continueInReplacement();
  void followReplacement();
  std::uint64_t fileSize() const;

  std::string path_;
  std::optional<std::int64_t> keptTail_;
  std::shared_ptr<RecordingIndex> index_;
  bool feedsBytes_ = false;
  std::uint64_t listener_ = 0;
  int fd_ = -1;
  GstAppSrc* source_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;  // held across a read and its push, so a seek never interleaves
  std::condition_variable wake_;
  std::uint64_t offset_ = 0;  // in the whole recording
  std::uint64_t base_ = 0;    // recording offset of the open file's first byte
  std::uint64_t cutBacksSeen_ = 0;
  // A jump (the start included) not yet turned into an offset: its stream time.
  std::optional<double> jumpTarget_;
  std::optional<double> firstBufferSeconds_;  // time stamp of the next buffer, after a jump
  std::optional<std::uint64_t> segmentStart_;
  std::string prelude_;  // Ogg header pages still to push before the data
  bool pushed_ = false;  // the source took data
  std::optional<TimelineShift> timelineShift_;
  bool stopping_ = false;
  // Lock-free: appsrc calls enoughData() from inside our own push, with mutex_ held.
  std::atomic<bool> wanted_{false};  // until the source asks (it drops data before it starts)
  std::atomic<bool> following_{true};
};

}  // namespace platform
