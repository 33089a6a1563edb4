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

#include "Platform/MediaPlayer/OggCodec.hpp"

namespace platform {

struct OggPage;

// The time index of a stream being recorded into a growing file: at which
// recording offset (bytes since the recording began, cut-backs included) each
// second of stream time starts. The writer hands it every byte it appends; it
// steps through the audio frames or Ogg pages in them and keeps one entry per
// second of sound, at the first byte of the first frame (or page) that starts
// in that second.
//
// MPEG audio and ADTS AAC (AudioFrameHeader): a frame counts only once the
// next header confirms it: found where this one says it ends, and of the same
// stream (AudioFrameHeader::streamKey), the resync rule of MPEG decoders. Out
// of sync (at the start, after bytes that are no frame) a run of kSyncFrames
// frames, each confirmed by the next, is needed first: compressed data of
// other formats is full of single headers that look right, and even a
// confirmed pair turns up there every few hours.
//
// Ogg (OggPage, checksummed): the first logical stream of a known codec
// (OggCodec) is timed by its pages' granule positions. Its header pages are
// kept apart, since a decoder started anywhere later needs them first
// (headersFor()). A page's sound starts where the page before ended, so an
// entry is a page that begins with a whole packet after one whose granule
// position was taken. The first stream recorded may have been joined midway
// (a server sends its headers, then the current pages): its time starts at
// the end of its first page of sound. A stream chained after it (a new
// beginning-of-stream page once the one before had sound) starts at its own
// beginning and goes on from the time the one before reached.
// A granule position is one page's word, and is taken only where the packets
// since the last one taken (and any bytes skipped between, each of which could
// have ended one) can play that far (OggCodec::longestPacket). One that goes
// back and fits the packets counted from 0 is an encoder started again under
// the same serial: its count goes on from the time reached, as a chain's
// does. Any other is passed over, unless the next page's position fits the
// packets since it: then the stream's count moved there, and goes on from the
// time reached (the sound of the page that moved it is not counted). How far
// packets can play: Vorbis and Opus the longest packet their header allows;
// FLAC what each frame's own header says (FlacFrameHeader: a packet is one
// frame), STREAMINFO's largest block, or the largest block read so far if
// more, serving only for a frame whose header cannot be read and for skipped
// bytes. A FLAC stream's newest frame counts only once the next one begins,
// as GStreamer's parser passes a frame on only then.
//
// A stream in which no run of frames and no known Ogg stream is found keeps
// no entries and no time range. A cut-back drops the entries with the bytes,
// so the index never outgrows the file (16 bytes a second: about 58 kB for an
// hour).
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
  // Stream time from the oldest kept entry to the end of the last whole frame
  // a decoder passes on; absent while no frame was found.
  std::optional<std::pair<double, double>> timeRange() const;
  // The entry at or before `seconds` (the oldest one for an earlier time).
  std::optional<Entry> locate(double seconds) const;
  // Entries kept (bounded by the kept seconds).
  std::size_t entryCount() const;
  // The most sound one Ogg page carried, of those whose start and end were
  // both timed (a page follows one whose position was taken): how long a
  // sender that sends whole pages may go without a byte while it sends at
  // its pace. 0 for frames (hundredths of a second) and until then.
  double longestPageSeconds() const;

  enum class Format { Unknown, FramedAudio, Ogg };
  // What the index times the stream by (Unknown until it finds out, and for
  // streams it cannot time).
  Format format() const;
  // What a decoder must be given before the data at `offset` when it starts
  // there: the header pages of the Ogg stream that offset belongs to; empty
  // for frames, which need nothing before them.
  std::string headersFor(std::uint64_t offset) const;

  // Frames in a row that (re)gain sync.
  static constexpr int kSyncFrames = 3;
  // The most header bytes an Ogg stream may bring (comments with pictures
  // included); a stream with more is not timed.
  static constexpr std::size_t kMaxOggHeaderBytes = 1024 * 1024;

  using Listener = std::function<void()>;
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

 private:
  // One logical Ogg stream of a known codec, and where its sound reaches.
  struct OggChain {
    std::uint64_t startOffset = 0;  // its beginning-of-stream page
    std::uint32_t serial = 0;
    OggCodec codec;
    std::string headers;                         // its header pages as recorded; emptied when too large
    bool inHeaders = true;                       // the pages so far were all headers
    bool tooLarge = false;                       // headers past kMaxOggHeaderBytes: not timed
    double base = 0;                             // stream time at `anchor`
    std::optional<std::int64_t> anchor;          // granule position at `base`
    std::int64_t lastGranule = -1;               // the newest one taken
    std::optional<std::uint32_t> lastTakenPage;  // the sequence number of the page it was taken from
    std::uint32_t nextSequence = 0;
    // How far the packets (and skipped bytes) since lastGranule was taken can
    // move the position; not 0: where the next page starts is not known.
    std::uint64_t untimed = 0;
    // A position passed over, and how far the packets since can move it.
    std::optional<std::int64_t> passedOver;
    std::uint64_t sincePassedOver = 0;
    // FLAC: the block size of the packet under way (the one going on past the
    // newest page), when its start was seen and its frame header read.
    std::optional<std::uint32_t> frameBlock;

    // Stream time at `granule` (anchor known).
    double at(std::int64_t granule) const;
    // Packets (or skipped bytes) gone by without a position taken, that can move it by `granules`.
    void count(std::uint64_t granules);
    // A skipped byte or a lost page: the packet going on is not the one begun.
    void losePacket();
    struct PageSound {
      std::uint64_t granules = 0;  // how far the packets ending on the page can move the position
      std::uint64_t newest = 0;    // how far its last one can
    };
    PageSound soundOf(const OggPage& page, std::string_view bytes);
    // FLAC: a piece of a packet on a page; its frame header tells its block size.
    void takeFlacPiece(std::string_view piece, bool starts, bool ends, PageSound& sound);
  };

  void scan(std::string_view data);
  // Caller holds mutex_.
  void takeOggPage(const OggPage& page, std::string_view bytes, std::uint64_t offset);
  void takeGranule(OggChain& chain, const OggPage& page, std::uint64_t newestPacket);
  void addEntry(std::uint64_t offset, double seconds);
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
  double seconds_ = 0;              // stream time at the end of the last counted frame or page
  double held_ = 0;                 // of that, what a decoder holds back until more comes (FLAC's newest frame)
  double passedOn_ = 0;             // the newest seconds_ - held_: how far a decoder given every byte has played
  double longestPage_ = 0;          // the most sound a timed Ogg page carried
  bool framed_ = false;             // a run of frames was found: the stream is MPEG audio or ADTS
  bool oggPages_ = false;           // Ogg pages were found: frames are no longer looked for
  std::deque<OggChain> oggChains_;  // oldest first; those wholly cut off are dropped

  std::mutex listenersMutex_;  // guards the map only, never held while a listener runs
  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
  // Held while listeners run, so removal from another thread waits for them;
  // recursive so that a listener's own removal does not wait for itself.
  std::recursive_mutex callMutex_;
  std::uint64_t nextListener_ = 1;
};

}  // namespace platform
