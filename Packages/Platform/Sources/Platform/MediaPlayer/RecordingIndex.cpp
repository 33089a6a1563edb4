#include "Platform/MediaPlayer/RecordingIndex.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "Platform/MediaPlayer/AudioFrameHeader.hpp"

namespace platform {

namespace {
constexpr double kEntrySpacingSeconds = 1.0;
constexpr std::size_t kId3HeaderBytes = 10;

// An ID3v2 tag some servers send first: its length, or 0 when `bytes` do not
// start with one; nullopt while too few bytes are there to tell.
std::optional<std::uint64_t> id3TagBytes(std::string_view bytes) {
  if (bytes.size() < 3 || bytes.substr(0, 3) != "ID3") return 0;
  if (bytes.size() < kId3HeaderBytes) return std::nullopt;
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < kId3HeaderBytes; ++i) size = (size << 7) | (static_cast<std::uint8_t>(bytes[i]) & 0x7f);
  const bool footer = (static_cast<std::uint8_t>(bytes[5]) & 0x10) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

// The header at the start of `bytes` when it and the `following` headers after
// it form a run of one stream, each where the one before says it ends.
AudioFrameHeader::Result confirmedRun(std::string_view bytes, int following) {
  const AudioFrameHeader::Result first = AudioFrameHeader::parse(bytes);
  const auto* header = std::get_if<AudioFrameHeader>(&first);
  if (header == nullptr) return first;
  std::size_t at = header->frameBytes;
  for (int i = 0; i < following; ++i) {
    if (at >= bytes.size()) return AudioFrameHeader::NeedMoreBytes{};
    const AudioFrameHeader::Result next = AudioFrameHeader::parse(bytes.substr(at));
    const auto* nextHeader = std::get_if<AudioFrameHeader>(&next);
    if (nextHeader == nullptr) return next;
    if (nextHeader->streamKey != header->streamKey) return AudioFrameHeader::Invalid{};
    at += nextHeader->frameBytes;
  }
  return first;
}

}  // namespace

void RecordingIndex::append(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    scan(bytes);
  }
  notify();
}

// Steps from frame to frame; out of sync, one byte at a time until a run of
// frames turns up again. Caller holds mutex_.
void RecordingIndex::scan(std::string_view data) {
  end_ += data.size();
  if (tagRest_ > 0) {  // a tag holds no sound: its bytes are not kept
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(tagRest_, data.size()));
    tagRest_ -= skipped;
    data.remove_prefix(skipped);
    if (pending_.empty()) pendingOffset_ = end_ - data.size();
  }
  pending_.append(data);
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view view = std::string_view(pending_).substr(pos);
    if (!inSync_) {
      const std::optional<std::uint64_t> tag = id3TagBytes(view);
      if (!tag) break;
      if (*tag > 0) {
        if (*tag > view.size()) {
          tagRest_ = *tag - view.size();
          pos = pending_.size();
        } else {
          pos += static_cast<std::size_t>(*tag);
        }
        continue;
      }
    }
    // In sync, the next header is all a frame needs; out of sync, a whole run.
    const AudioFrameHeader::Result result = confirmedRun(view, inSync_ ? 1 : kSyncFrames);
    if (std::holds_alternative<AudioFrameHeader::NeedMoreBytes>(result)) break;
    const auto* header = std::get_if<AudioFrameHeader>(&result);
    if (header == nullptr) {
      inSync_ = false;
      ++pos;
      continue;
    }
    // The first frame of each whole second of stream time, if its start is
    // still kept: a cut-back can take a frame that was waiting for the next one.
    const std::uint64_t offset = pendingOffset_ + pos;
    if (offset >= firstKept_ && (entries_.empty() || std::floor(seconds_ / kEntrySpacingSeconds) >
                                                         std::floor(entries_.back().seconds / kEntrySpacingSeconds)))
      entries_.push_back({offset, seconds_});
    seconds_ += header->seconds();
    inSync_ = true;
    pos += header->frameBytes;
  }
  pos = std::min(pos, pending_.size());
  pending_.erase(0, pos);
  pendingOffset_ += pos;
}

void RecordingIndex::cutBack(std::uint64_t firstKeptOffset) {
  {
    std::lock_guard lock(mutex_);
    firstKept_ = std::max(firstKept_, std::min(firstKeptOffset, end_));
    while (!entries_.empty() && entries_.front().offset < firstKept_) entries_.pop_front();
    ++cutBacks_;
  }
  notify();
}

std::uint64_t RecordingIndex::endOffset() const {
  std::lock_guard lock(mutex_);
  return end_;
}

std::uint64_t RecordingIndex::firstKeptOffset() const {
  std::lock_guard lock(mutex_);
  return firstKept_;
}

std::uint64_t RecordingIndex::cutBacks() const {
  std::lock_guard lock(mutex_);
  return cutBacks_;
}

std::size_t RecordingIndex::entryCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::pair<double, double>> RecordingIndex::timeRange() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return std::pair{entries_.front().seconds, std::max(seconds_, entries_.front().seconds)};
}

std::optional<RecordingIndex::Entry> RecordingIndex::locate(double seconds) const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  auto after = std::upper_bound(entries_.begin(), entries_.end(), seconds,
                                [](double s, const Entry& entry) { return s < entry.seconds; });
  return after == entries_.begin() ? entries_.front() : *std::prev(after);
}

std::uint64_t RecordingIndex::addListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void RecordingIndex::removeListener(std::uint64_t id) {
  {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
  }
  // Waits out a notification under way on another thread.
  std::lock_guard calls(callMutex_);
}

// Listeners are taken one at a time in id order, the map unlocked while each
// runs: one may change the map. One removed meanwhile is not called, nor is
// one added meanwhile (ids only grow).
void RecordingIndex::notify() {
  std::lock_guard calls(callMutex_);
  std::uint64_t last = 0;
  std::uint64_t newest = 0;
  {
    std::lock_guard lock(listenersMutex_);
    newest = nextListener_ - 1;
  }
  while (true) {
    std::shared_ptr<Listener> listener;
    {
      std::lock_guard lock(listenersMutex_);
      const auto next = listeners_.upper_bound(last);
      if (next == listeners_.end() || next->first > newest) return;
      last = next->first;
      listener = next->second;
    }
    (*listener)();
  }
}

}  // namespace platform
