#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>

#include <gst/app/gstappsrc.h>

namespace platform {

// Feeds a local file that is still being written into a push-mode, seekable
// appsrc. At the end of the written data it waits for more instead of ending
// the stream, so playback follows the file as it grows. When the writer cuts
// the file back (a new file holding the old one's last `keptTail` bytes renamed
// over it) the feeder moves into the new file at once and closes the old one:
// offsets seen by GStreamer stay those of the whole recording, and a position
// in the cut-off start reads on from the oldest kept byte.
//
// Owned by GstMediaPlayer, one per pipeline. attach() starts a reader thread;
// needData/enoughData/seek are called on GStreamer streaming threads (from the
// player's trampolines). The destructor stops the thread; the pipeline must be
// in NULL state first so no callback runs any more.
class GrowingFileFeeder {
 public:
  GrowingFileFeeder(std::string path, std::optional<std::int64_t> keptTail);
  ~GrowingFileFeeder();
  GrowingFileFeeder(const GrowingFileFeeder&) = delete;
  GrowingFileFeeder& operator=(const GrowingFileFeeder&) = delete;

  void attach(GstAppSrc* source);
  void needData();
  void enoughData();
  bool seek(std::uint64_t offset);

  // False once the file at the path was replaced in an unannounced way and the
  // old one is used up.
  bool following() const { return following_.load(); }
  // Recording offsets [first kept byte, end of data].
  std::pair<std::uint64_t, std::uint64_t> window() const;

 private:
  void run();
  bool pathStillNamesOpenFile() const;
  bool continueInReplacement();
  void followReplacement();
  std::uint64_t fileSize() const;
  void publishSize();

  std::string path_;
  std::optional<std::int64_t> keptTail_;
  int fd_ = -1;
  GstAppSrc* source_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;  // held across a read and its push, so a seek never interleaves
  std::condition_variable wake_;
  std::uint64_t offset_ = 0;  // in the whole recording
  std::uint64_t base_ = 0;    // recording offset of the open file's first byte
  std::int64_t publishedSize_ = -1;
  std::chrono::steady_clock::time_point lastReplacementCheck_{};
  bool stopping_ = false;
  // Lock-free: appsrc calls enoughData() from inside our own push, with mutex_ held.
  std::atomic<bool> wanted_{false};  // until the source asks (it drops data before it starts)
  std::atomic<bool> following_{true};
};

}  // namespace platform
