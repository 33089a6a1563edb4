#include "Platform/MediaPlayer/GrowingFileFeeder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Lifecycle/FatalSignalReport.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

namespace platform {

namespace {
constexpr std::size_t kChunkBytes = 16 * 1024;
constexpr double kNanosPerSecond = 1e9;
// A seek this far past the newest frame's entry starts at that entry instead:
// the time asked for has not been recorded yet.
constexpr double kEntrySpan = 1.5;

std::uint64_t toNanos(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * kNanosPerSecond)); }
}  // namespace

GrowingFileFeeder::GrowingFileFeeder(std::string path, std::optional<std::int64_t> keptTail,
                                     std::shared_ptr<RecordingIndex> index, double startAt)
    : path_(std::move(path)),
      keptTail_(keptTail),
      index_(std::move(index)),
      feedsBytes_(index_->format() == RecordingIndex::Format::Ogg),
      jumpTarget_(startAt) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

GrowingFileFeeder::~GrowingFileFeeder() {
  // Not under mutex_: removal waits for a listener in progress, which takes it.
  if (listener_ != 0) index_->removeListener(listener_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (source_ != nullptr) gst_object_unref(source_);
  if (fd_ >= 0) ::close(fd_);
}

void GrowingFileFeeder::attach(GstAppSrc* source) {
  if (source_ != nullptr) return;
  source_ = GST_APP_SRC(gst_object_ref(source));
  {
    std::lock_guard lock(mutex_);
    cutBacksSeen_ = index_->cutBacks();
    base_ = index_->firstKeptOffset();  // the file at the path starts with the oldest kept byte
    offset_ = base_;
  }
  listener_ = index_->addListener([this] {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  });
  thread_ = std::thread([this] { run(); });
}

void GrowingFileFeeder::needData() {
  std::lock_guard lock(mutex_);  // never called from inside our own push: appsrc asks from its streaming thread
  wanted_ = true;
  wake_.notify_all();
}

void GrowingFileFeeder::enoughData() { wanted_ = false; }

bool GrowingFileFeeder::seek(std::uint64_t nanos) {
  std::lock_guard lock(mutex_);
  // The source seeks to its segment's start (0) as it starts, before any
  // data: not a jump away from where the owner asked the feeder to start.
  if (pushed_ || nanos != 0) {
    jumpTarget_ = static_cast<double>(nanos) / kNanosPerSecond;
    segmentStart_.reset();
  }
  // appsrc flushes its queue after this returns: anything pushed before its
  // next need-data would be lost.
  wanted_ = false;
  return true;
}

std::optional<std::uint64_t> GrowingFileFeeder::takeSegmentStart() {
  std::lock_guard lock(mutex_);
  return std::exchange(segmentStart_, std::nullopt);
}

std::optional<GrowingFileFeeder::TimelineShift> GrowingFileFeeder::timelineShift() const {
  std::lock_guard lock(mutex_);
  return timelineShift_;
}

// Turns the pending jump into the offset of the frame (or page) that starts
// its second. A stream the index finds no frames in is read from its oldest
// kept byte, with the parser's own time stamps. Caller holds mutex_.
bool GrowingFileFeeder::resolveJump() {
  const double target = *jumpTarget_;
  const auto entry = index_->locate(target);
  const auto range = index_->timeRange();
  const bool ogg = index_->format() == RecordingIndex::Format::Ogg;
  // Nothing to tell the format by yet, or an Ogg stream not timed yet: an
  // untimed start would put the demuxer's time apart from the index's.
  if ((!entry || !range) && (ogg || index_->endOffset() <= index_->firstKeptOffset())) return false;
  jumpTarget_.reset();
  firstBufferSeconds_.reset();
  if (!entry || !range) {
    offset_ = std::max(base_, index_->firstKeptOffset());
    return true;
  }
  offset_ = std::max(entry->offset, base_);
  // Data earlier than asked is clipped downstream (the segment starts at the
  // target); data later than asked must start the segment itself, or the
  // sink would wait out the difference in silence.
  const bool startsLater = target < entry->seconds || target >= entry->seconds + kEntrySpan;
  if (ogg) {
    prelude_ = index_->headersFor(entry->offset);
    timelineShift_ = TimelineShift{entry->seconds, startsLater ? 0.0 : target - entry->seconds};
    return true;
  }
  firstBufferSeconds_ = entry->seconds;
  if (startsLater) segmentStart_ = toNanos(entry->seconds);
  return true;
}

bool GrowingFileFeeder::pathStillNamesOpenFile() const {
  struct stat atPath {};
  struct stat open {};
  if (::stat(path_.c_str(), &atPath) != 0 || ::fstat(fd_, &open) != 0) return false;
  return atPath.st_ino == open.st_ino && atPath.st_dev == open.st_dev;
}

std::uint64_t GrowingFileFeeder::fileSize() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The file at the path should be the cut-back successor of the open one: it
// starts with the open file's last keptTail_ bytes. Checked on its first bytes,
// so a file replaced twice meanwhile (or in any other way) is not mistaken for
// it. Caller holds mutex_.
bool GrowingFileFeeder::continueInReplacement() {
  if (!keptTail_ || *keptTail_ <= 0) return false;
  const auto kept = static_cast<std::uint64_t>(*keptTail_);
  const std::uint64_t oldSize = fileSize();
  if (oldSize < kept) return false;
  const int next = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (next < 0) return false;
  constexpr std::size_t kProbe = 4096;
  char expected[kProbe];
  char found[kProbe];
  const std::size_t probe = static_cast<std::size_t>(std::min<std::uint64_t>(kProbe, kept));
  const bool same = ::pread(fd_, expected, probe, static_cast<off_t>(oldSize - kept)) == static_cast<ssize_t>(probe) &&
                    ::pread(next, found, probe, 0) == static_cast<ssize_t>(probe) &&
                    std::equal(expected, expected + probe, found);
  if (!same) {
    ::close(next);
    return false;
  }
  ::close(fd_);
  fd_ = next;
  base_ += oldSize - kept;
  return true;
}

// Moves into the cut-back successor as soon as the writer reports it, so the
// replaced file is closed (and its disk space freed) at once rather than once
// it is played to its end. A read position in the part that was cut off goes
// on from the oldest kept second, through a seek by the owner so the pipeline's
// time follows. Caller holds mutex_.
void GrowingFileFeeder::followReplacement() {
  if (!following_.load() || fd_ < 0) return;
  if (pathStillNamesOpenFile() || !continueInReplacement()) return;
  if (offset_ >= base_ || jumpTarget_) return;
  offset_ = base_;
  const auto range = index_->timeRange();
  if (range && onCutPastReader) onCutPastReader(range->first);
}

void GrowingFileFeeder::run() {
  giveThreadASignalStack();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // A file its writer has not created yet is waited for like data.
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (const std::uint64_t cutBacks = index_->cutBacks(); cutBacks != cutBacksSeen_) {
      cutBacksSeen_ = cutBacks;
      followReplacement();
    }
    if (!wanted_ || fd_ < 0) {
      wake_.wait(lock);
      continue;
    }
    if (jumpTarget_ && !resolveJump()) {
      wake_.wait(lock);  // the index's growth wakes it
      continue;
    }
    if (!prelude_.empty()) {
      GstBuffer* headers = gst_buffer_new_memdup(prelude_.data(), prelude_.size());
      // Pushed once the source takes it; the data follows.
      if (gst_app_src_push_buffer(source_, headers) == GST_FLOW_OK) {
        pushed_ = true;
        prelude_.clear();
      } else {
        wanted_ = false;
      }
      continue;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kChunkBytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    const ssize_t got = ::pread(fd_, map.data, kChunkBytes, static_cast<off_t>(offset_ - base_));
    gst_buffer_unmap(buffer, &map);
    if (got <= 0) {
      gst_buffer_unref(buffer);
      // At the end of a file that was replaced: go on in its successor, or
      // (replaced some other way) what we hold is final.
      if (got == 0 && following_.load() && !pathStillNamesOpenFile()) {
        if (continueInReplacement()) continue;
        following_.store(false);
      }
      wake_.wait(lock);
      continue;
    }
    gst_buffer_set_size(buffer, static_cast<gsize>(got));
    GST_BUFFER_OFFSET(buffer) = offset_;
    if (firstBufferSeconds_) {
      GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = toNanos(*firstBufferSeconds_);
      GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    // Takes the buffer; never blocks (block=false). A source not started yet or
    // flushing drops it: read it again once the source asks for data.
    if (gst_app_src_push_buffer(source_, buffer) == GST_FLOW_OK) {
      pushed_ = true;
      offset_ += static_cast<std::uint64_t>(got);
      firstBufferSeconds_.reset();
    } else {
      wanted_ = false;
    }
  }
}

}  // namespace platform
