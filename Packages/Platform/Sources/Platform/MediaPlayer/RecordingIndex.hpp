#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The time index of a stream being recorded into a growing file: at which
// recording offset (bytes since the recording began, cut-backs included) each
// second of stream time starts. The writer hands it every byte it appends; it
// steps through the audio frames in them (AudioFrameHeader) and keeps one
// entry per second of sound, at the first byte of the first frame that starts
// in that second.
//
// A frame counts only once the next header confirms it: found where this one
// says it ends, and of the same stream (AudioFrameHeader::streamKey), the
// resync rule of MPEG decoders. Out of sync (at the start, after bytes that
// are no frame) a run of kSyncFrames frames, each confirmed by the next, is
// needed first: compressed data of other formats (Ogg pages) is full of
// single headers that look right, and even a confirmed pair turns up there
// every few hours. A stream in which no run is found keeps no entries and no
// time range. A cut-back drops the
// entries with the bytes, so the index never outgrows the file (16 bytes a
// second: about 58 kB for an hour).
//
// The player turns a time into a byte position with it, and its listeners are
// woken on each append and cut-back, so a reader waiting for data never polls.
//
// Thread-safe. Listeners run on the writer's thread, outside the index's lock;
// removeListener() waits for a call in progress on another thread, so a
// listener's captures need to live only until it is removed. A listener may add
// and remove listeners (itself included) while it runs: one removed then is not
// called afterwards, one added then is called from the next notification on.
class RecordingIndex {
 public:
  struct Entry {
    std::uint64_t offset = 0;  // recording offset of a frame's first byte
    double seconds = 0;        // stream time at which that frame starts
    bool operator==(const Entry&) const = default;
  };

  // Writer side. append() takes bytes in recording order; cutBack() says the
  // bytes before `firstKeptOffset` are gone.
  void append(std::string_view bytes);
  void cutBack(std::uint64_t firstKeptOffset);

  // Bytes appended so far, and the recording offset of the oldest kept byte.
  std::uint64_t endOffset() const;
  std::uint64_t firstKeptOffset() const;
  // How many cut-backs happened so far.
  std::uint64_t cutBacks() const;
  // Stream time from the oldest kept entry to the end of the last whole frame;
  // absent while no frame was found.
  std::optional<std::pair<double, double>> timeRange() const;
  // The entry at or before `seconds` (the oldest one for an earlier time).
  std::optional<Entry> locate(double seconds) const;
  // Entries kept (bounded by the kept seconds).
  std::size_t entryCount() const;

  // Frames in a row that (re)gain sync.
  static constexpr int kSyncFrames = 3;

  using Listener = std::function<void()>;
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

 private:
  void scan(std::string_view data);
  void notify();

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  // Bytes not looked at to the end yet (a frame waiting for the header that
  // confirms it, at most a few frames), from recording offset pendingOffset_.
  std::string pending_;
  std::uint64_t pendingOffset_ = 0;
  std::uint64_t tagRest_ = 0;  // bytes of an ID3 tag still to come, skipped unread
  bool inSync_ = false;        // the frame at the start of pending_ follows a counted one
  std::uint64_t end_ = 0;      // recording offset of the next byte
  std::uint64_t firstKept_ = 0;
  std::uint64_t cutBacks_ = 0;
  double seconds_ = 0;  // stream time at the end of the last counted frame

  std::mutex listenersMutex_;  // guards the map only, never held while a listener runs
  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
  // Held while listeners run, so removal from another thread waits for them;
  // recursive so that a listener's own removal does not wait for itself.
  std::recursive_mutex callMutex_;
  std::uint64_t nextListener_ = 1;
};

}  // namespace platform
