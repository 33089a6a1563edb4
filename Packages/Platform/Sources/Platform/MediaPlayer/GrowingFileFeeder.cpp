#include "Platform/MediaPlayer/GrowingFileFeeder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

namespace {
constexpr std::size_t kChunkBytes = 16 * 1024;
// How often the end of the file is looked at again while waiting for data.
constexpr auto kGrowthPoll = std::chrono::milliseconds(10);
// How often the path is looked at for a cut-back successor of the open file.
constexpr auto kReplacementPoll = std::chrono::milliseconds(100);
}  // namespace

GrowingFileFeeder::GrowingFileFeeder(std::string path, std::optional<std::int64_t> keptTail)
    : path_(std::move(path)), keptTail_(keptTail) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

GrowingFileFeeder::~GrowingFileFeeder() {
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
  publishSize();
  thread_ = std::thread([this] { run(); });
}

void GrowingFileFeeder::needData() {
  wanted_ = true;
  wake_.notify_all();
}

void GrowingFileFeeder::enoughData() { wanted_ = false; }

bool GrowingFileFeeder::seek(std::uint64_t offset) {
  std::lock_guard lock(mutex_);       // the reader thread swaps fd_ when it moves into a successor
  offset_ = std::max(offset, base_);  // what was cut off reads from the oldest kept byte
  // appsrc flushes its queue after this returns: anything pushed before its
  // next need-data would be lost.
  wanted_ = false;
  return true;  // a file not made yet is read from there once it is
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

std::pair<std::uint64_t, std::uint64_t> GrowingFileFeeder::window() const {
  std::lock_guard lock(mutex_);
  return {base_, base_ + fileSize()};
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

// The file's size, so the parser can estimate a duration and map time seeks
// to offsets. One byte more than written: a source that has delivered its
// whole known size ends the stream, and this one must wait instead.
// Caller holds mutex_.
void GrowingFileFeeder::publishSize() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
  const auto size = static_cast<std::int64_t>(base_) + st.st_size + 1;
  if (size == publishedSize_) return;
  publishedSize_ = size;
  gst_app_src_set_size(source_, publishedSize_);
}

// Moves into the cut-back successor as soon as it replaces the open file, so
// the replaced file is closed (and its disk space freed) at once rather than
// once it is played to its end. A read position in the part that was cut off
// goes on from the oldest kept byte. Caller holds mutex_.
void GrowingFileFeeder::followReplacement() {
  const auto now = std::chrono::steady_clock::now();
  if (!following_.load() || fd_ < 0 || now - lastReplacementCheck_ < kReplacementPoll) return;
  lastReplacementCheck_ = now;
  if (pathStillNamesOpenFile() || !continueInReplacement()) return;
  offset_ = std::max(offset_, base_);
  publishSize();
}

void GrowingFileFeeder::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // A file its writer has not created yet is waited for like data.
    if (fd_ < 0 && (fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) >= 0) publishSize();
    followReplacement();
    if (!wanted_ || fd_ < 0) {
      wake_.wait_for(lock, kGrowthPoll);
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
      publishSize();
      wake_.wait_for(lock, kGrowthPoll);
      continue;
    }
    gst_buffer_set_size(buffer, static_cast<gsize>(got));
    GST_BUFFER_OFFSET(buffer) = offset_;
    publishSize();
    // Takes the buffer; never blocks (block=false). A source not started yet or
    // flushing drops it: read it again once the source asks for data.
    if (gst_app_src_push_buffer(source_, buffer) == GST_FLOW_OK)
      offset_ += static_cast<std::uint64_t>(got);
    else
      wanted_ = false;
  }
}

}  // namespace platform
