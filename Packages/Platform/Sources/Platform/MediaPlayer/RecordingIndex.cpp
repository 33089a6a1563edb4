#include "Platform/MediaPlayer/RecordingIndex.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "Platform/MediaPlayer/AudioFrameHeader.hpp"
#include "Platform/MediaPlayer/FlacFrameHeader.hpp"
#include "Platform/MediaPlayer/OggPage.hpp"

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

// Steps from frame to frame (or page to page); out of sync, one byte at a
// time until a run of frames or a page turns up again. Caller holds mutex_.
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
    if (!framed_) {
      const OggPage::Result page = OggPage::parse(view);
      if (const auto* found = std::get_if<OggPage>(&page)) {
        takeOggPage(*found, view.substr(0, found->pageBytes), pendingOffset_ + pos);
        pos += found->pageBytes;
        continue;
      }
      if (std::holds_alternative<OggPage::NeedMoreBytes>(page)) break;
      if (oggPages_) {  // bytes between pages: look for the next one
        // Each could have ended a packet of a page whose checksum failed.
        if (!oggChains_.empty()) {
          OggChain& chain = oggChains_.back();
          chain.count(chain.codec.longestPacket);
          chain.losePacket();
        }
        ++pos;
        continue;
      }
    }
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
    framed_ = true;
    addEntry(pendingOffset_ + pos, seconds_);
    seconds_ += header->seconds();
    inSync_ = true;
    pos += header->frameBytes;
  }
  pos = std::min(pos, pending_.size());
  pending_.erase(0, pos);
  pendingOffset_ += pos;
  passedOn_ = std::max(passedOn_, seconds_ - held_);
}

// The first frame or page of each whole second of stream time, if its start
// is still kept: a cut-back can take one that was waiting for more bytes.
// Caller holds mutex_.
void RecordingIndex::addEntry(std::uint64_t offset, double seconds) {
  if (offset < firstKept_) return;
  if (entries_.empty() ||
      std::floor(seconds / kEntrySpacingSeconds) > std::floor(entries_.back().seconds / kEntrySpacingSeconds))
    entries_.push_back({offset, seconds});
}

double RecordingIndex::OggChain::at(std::int64_t granule) const {
  return base + static_cast<double>(granule - *anchor) / static_cast<double>(codec.granuleRate);
}

void RecordingIndex::OggChain::count(std::uint64_t granules) {
  untimed += granules;
  if (passedOver) sincePassedOver += granules;
}

void RecordingIndex::OggChain::losePacket() { frameBlock.reset(); }

// Walks the page's segment table packet by packet: a packet ends at a lacing
// value under 255, and the last one goes on on the next page when the table
// ends with 255.
RecordingIndex::OggChain::PageSound RecordingIndex::OggChain::soundOf(const OggPage& page, std::string_view bytes) {
  PageSound sound;
  if (codec.kind != OggCodec::Kind::Flac) {
    sound.granules = static_cast<std::uint64_t>(page.packetsEnding) * codec.longestPacket;
    sound.newest = codec.longestPacket;
    return sound;
  }
  bool starts = !page.continued;
  std::size_t pieceStart = page.bodyOffset;
  std::size_t at = page.bodyOffset;
  for (std::size_t segment = OggPage::kHeaderBytes; segment < page.bodyOffset; ++segment) {
    const auto lacing = static_cast<std::uint8_t>(bytes[segment]);
    at += lacing;
    if (lacing == 255) continue;
    takeFlacPiece(bytes.substr(pieceStart, at - pieceStart), starts, true, sound);
    starts = true;
    pieceStart = at;
  }
  if (at > pieceStart) takeFlacPiece(bytes.substr(pieceStart, at - pieceStart), starts, false, sound);
  return sound;
}

// A packet's first piece is the whole packet or a multiple of 255 bytes, so
// a frame header is never cut by a page's end.
void RecordingIndex::OggChain::takeFlacPiece(std::string_view piece, bool starts, bool ends, PageSound& sound) {
  if (starts) {
    const FlacFrameHeader::Result header = FlacFrameHeader::parse(piece);
    const auto* read = std::get_if<FlacFrameHeader>(&header);
    frameBlock = read != nullptr ? std::optional(read->blockSize) : std::nullopt;
    // The guess for what cannot be read grows with what the frames say.
    if (read != nullptr) codec.longestPacket = std::max(codec.longestPacket, read->blockSize);
  }
  if (!ends) return;
  const std::uint64_t block = frameBlock.value_or(codec.longestPacket);
  sound.granules += block;
  sound.newest = block;
  frameBlock.reset();
}

// Caller holds mutex_.
void RecordingIndex::takeOggPage(const OggPage& page, std::string_view bytes, std::uint64_t offset) {
  oggPages_ = true;
  const std::string_view firstPacket = bytes.substr(page.bodyOffset, page.firstPacketBytes);
  if (page.firstOfStream) {
    const std::optional<OggCodec> codec = OggCodec::identify(firstPacket);
    // The first stream of a known codec, or the next one chained after it
    // once it had sound; streams multiplexed beside it are passed over.
    if (!codec || (!oggChains_.empty() && oggChains_.back().inHeaders)) return;
    OggChain chain;
    chain.startOffset = offset;
    chain.serial = page.serial;
    chain.codec = *codec;
    chain.headers.assign(bytes);
    chain.base = seconds_;
    chain.nextSequence = page.sequence + 1;
    // Seen from its beginning: its sound starts at granule position 0.
    if (!oggChains_.empty()) chain.anchor = chain.lastGranule = 0;
    oggChains_.push_back(std::move(chain));
    held_ = 0;  // the stream before ended: its decoder passed on all it had
    return;
  }
  if (oggChains_.empty() || page.serial != oggChains_.back().serial) return;
  OggChain& chain = oggChains_.back();
  // Pages lost in between: where this one's sound starts is not known.
  const bool inStep = page.sequence == chain.nextSequence;
  chain.nextSequence = page.sequence + 1;
  if (chain.inHeaders) {
    if (page.continued || chain.codec.isHeader(firstPacket)) {
      chain.tooLarge = chain.tooLarge || chain.headers.size() + bytes.size() > kMaxOggHeaderBytes;
      if (chain.tooLarge)
        std::string().swap(chain.headers);
      else
        chain.headers.append(bytes);
      return;
    }
    chain.inHeaders = false;
  }
  if (chain.tooLarge) return;
  if (chain.anchor && !page.continued && inStep && chain.untimed == 0) addEntry(offset, chain.at(chain.lastGranule));
  if (!inStep) chain.losePacket();
  const OggChain::PageSound sound = chain.soundOf(page, bytes);
  chain.count(sound.granules);
  // No packet ends here, or the page says so wrongly: no time.
  if (page.granule < 0 || page.packetsEnding == 0) return;
  takeGranule(chain, page, sound.newest);
}

// Caller holds mutex_.
void RecordingIndex::takeGranule(OggChain& chain, const OggPage& page, std::uint64_t newestPacket) {
  const std::int64_t granule = page.granule;
  // The packets can play from `from` to this position.
  const auto fits = [&](std::int64_t from, std::uint64_t reach) {
    return granule >= from && static_cast<std::uint64_t>(granule - from) <= reach;
  };
  std::int64_t from = chain.lastGranule;
  if (!chain.anchor) {
    chain.anchor = from = granule;  // joined midway: its time starts at the end of this page
  } else if (!fits(chain.lastGranule, chain.untimed)) {
    // The count went on from 0 (an encoder started again), or from a position passed over just before.
    if (fits(0, chain.untimed))
      from = 0;
    else if (chain.passedOver && fits(*chain.passedOver, chain.sincePassedOver))
      from = *chain.passedOver;
    else {
      chain.passedOver = granule;
      chain.sincePassedOver = 0;
      return;
    }
    chain.base = chain.at(chain.lastGranule);
    chain.anchor = from;
  }
  const auto span = static_cast<std::uint64_t>(granule - from);
  const double rate = chain.codec.granuleRate;
  // The page before was timed too: this one's sound is all it carried.
  if (chain.lastTakenPage && *chain.lastTakenPage + 1 == page.sequence)
    longestPage_ = std::max(longestPage_, static_cast<double>(span) / rate);
  chain.lastGranule = granule;
  chain.lastTakenPage = page.sequence;
  chain.untimed = 0;
  chain.passedOver.reset();
  seconds_ = std::max(seconds_, chain.at(granule));
  // GStreamer's FLAC parser passes a frame on only once the next one begins
  // (its sync code confirms where the frame ends).
  held_ = chain.codec.kind == OggCodec::Kind::Flac ? static_cast<double>(std::min(span, newestPacket)) / rate : 0.0;
}

void RecordingIndex::cutBack(std::uint64_t firstKeptOffset) {
  {
    std::lock_guard lock(mutex_);
    firstKept_ = std::max(firstKept_, std::min(firstKeptOffset, end_));
    while (!entries_.empty() && entries_.front().offset < firstKept_) entries_.pop_front();
    // A stream none of whose bytes are kept needs its headers no more.
    while (oggChains_.size() > 1 && oggChains_[1].startOffset <= firstKept_) oggChains_.pop_front();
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

double RecordingIndex::longestPageSeconds() const {
  std::lock_guard lock(mutex_);
  return longestPage_;
}

std::size_t RecordingIndex::entryCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

RecordingIndex::Format RecordingIndex::format() const {
  std::lock_guard lock(mutex_);
  if (framed_) return Format::FramedAudio;
  const bool timed = std::any_of(oggChains_.begin(), oggChains_.end(), [](const OggChain& c) { return !c.tooLarge; });
  return timed ? Format::Ogg : Format::Unknown;
}

std::string RecordingIndex::headersFor(std::uint64_t offset) const {
  std::lock_guard lock(mutex_);
  for (auto chain = oggChains_.rbegin(); chain != oggChains_.rend(); ++chain)
    if (chain->startOffset <= offset) return chain->headers;
  return {};
}

std::optional<std::pair<double, double>> RecordingIndex::timeRange() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return std::pair{entries_.front().seconds, std::max(passedOn_, entries_.front().seconds)};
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
