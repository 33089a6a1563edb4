#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "Platform/MediaPlayer/AudioFrameHeader.hpp"
#include "Platform/MediaPlayer/OggPage.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

#include <QTemporaryDir>

namespace recording_index_tests {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::AudioFrameHeader;
using platform::RecordingIndex;

namespace {

// MPEG-1 layer III, 128 kb/s, 44.1 kHz: 417 bytes and 1152 samples a frame.
constexpr std::uint32_t kMp3FrameBytes = 417;
constexpr double kMp3FrameSeconds = 1152.0 / 44100.0;

std::string mp3Frames(int count) {
  std::string frame(kMp3FrameBytes, '\0');
  frame[0] = '\xff';
  frame[1] = '\xfb';
  frame[2] = '\x90';
  std::string frames;
  for (int i = 0; i < count; ++i) frames += frame;
  return frames;
}

// AAC in ADTS, 44.1 kHz stereo: 1024 samples a frame of `bytes` bytes.
std::string adtsFrame(std::uint32_t bytes) {
  std::string frame(bytes, '\0');
  const unsigned char header[7] = {0xff,
                                   0xf1,
                                   0x50,
                                   static_cast<unsigned char>(0x80 | ((bytes >> 11) & 0x3)),
                                   static_cast<unsigned char>((bytes >> 3) & 0xff),
                                   static_cast<unsigned char>(((bytes & 0x7) << 5) | 0x1f),
                                   0xfc};
  for (std::size_t i = 0; i < 7; ++i) frame[i] = static_cast<char>(header[i]);
  return frame;
}

std::string littleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

constexpr std::uint8_t kContinued = 0x01;
constexpr std::uint8_t kFirstOfStream = 0x02;
constexpr std::uint8_t kLastOfStream = 0x04;

// One Ogg page holding `packets`; with `lastGoesOn` the last one (a multiple
// of 255 bytes) goes on on the next page.
std::string oggPage(std::uint32_t serial, std::uint32_t sequence, std::int64_t granule, std::uint8_t flags,
                    const std::vector<std::string>& packets, bool lastGoesOn = false) {
  std::string lacing;
  std::string body;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::size_t size = packets[i].size();
    lacing += std::string(size / 255, '\xff');
    if (!(lastGoesOn && i + 1 == packets.size())) lacing += static_cast<char>(size % 255);
    body += packets[i];
  }
  std::string page = "OggS"s + '\0' + static_cast<char>(flags) + littleEndian(static_cast<std::uint64_t>(granule), 8) +
                     littleEndian(serial, 4) + littleEndian(sequence, 4) + std::string(4, '\0') +
                     static_cast<char>(lacing.size()) + lacing + body;
  const std::string crc = littleEndian(platform::testing::TestMedia::oggChecksum(page), 4);
  page.replace(22, 4, crc);
  return page;
}

// A Vorbis stream at 48 kHz: its three header packets, then sound packets.
// Its blocks of 256 and 2048 samples make a packet of at most 1024.
const std::string kVorbisIdentification =
    "\x01vorbis"s + littleEndian(0, 4) + '\x02' + littleEndian(48000, 4) + std::string(12, '\0') + "\xb8\x01"s;
const std::vector<std::string> kVorbisComments{"\x03vorbis"s + std::string(20, 'c'),
                                               "\x05vorbis"s + std::string(40, 's')};
std::string vorbisSound(char fill) { return '\0' + std::string(99, fill); }
// `count` sound packets; 24 of them hold half a second.
std::vector<std::string> vorbisPackets(int count, char fill = 'a') {
  return std::vector<std::string>(static_cast<std::size_t>(count), vorbisSound(fill));
}
constexpr int kHalfSecondPackets = 24;

// A recording's bytes and the offset each page starts at.
struct OggBytes {
  std::string bytes;
  std::vector<std::uint64_t> pages;
  void add(const std::string& page) {
    pages.push_back(bytes.size());
    bytes += page;
  }
};

// A Vorbis stream with serial `serial`: its headers, then `soundPages` pages
// of half a second each, the first ending at granule position `firstEnd`.
void addVorbisStream(OggBytes& ogg, std::uint32_t serial, std::int64_t firstEnd, int soundPages, bool ends = false) {
  ogg.add(oggPage(serial, 0, 0, kFirstOfStream, {kVorbisIdentification}));
  ogg.add(oggPage(serial, 1, 0, 0, kVorbisComments));
  for (int i = 0; i < soundPages; ++i)
    ogg.add(oggPage(serial, static_cast<std::uint32_t>(2 + i), firstEnd + 24000 * i,
                    ends && i + 1 == soundPages ? kLastOfStream : 0, vorbisPackets(kHalfSecondPackets)));
}

std::vector<RecordingIndex::Entry> entriesOf(const RecordingIndex& index) {
  std::vector<RecordingIndex::Entry> entries;
  for (double s = 0; s < 100; s += 0.25) {
    const auto entry = index.locate(s);
    if (entry && (entries.empty() || !(entries.back() == *entry))) entries.push_back(*entry);
  }
  return entries;
}

TEST(AudioFrameHeaderTest, readsMpegAudioAndAdtsHeadersAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    std::uint32_t frameBytes;  // 0: not a frame
    std::uint32_t samples;
    std::uint32_t sampleRate;
  };
  const Case cases[] = {
      {"\xff\xfb\x90\x00"s, 417, 1152, 44100},  // MPEG-1 layer III 128 kb/s
      {"\xff\xfb\x92\x00"s, 418, 1152, 44100},  // padded
      {"\xff\xf3\x84\x00"s, 192, 576, 24000},   // MPEG-2 layer III 64 kb/s
      {"\xff\xfd\xa4\x00"s, 576, 1152, 48000},  // MPEG-1 layer II 192 kb/s
      {adtsFrame(371).substr(0, 7), 371, 1024, 44100},
      {"\xff\xfb\xf0\x00"s, 0, 0, 0},  // bit rate index 15
      {"\xff\xfb\x9c\x00"s, 0, 0, 0},  // sample rate index 3
      {"\xff\xeb\x90\x00"s, 0, 0, 0},  // reserved version
      {"\xff\xe1\x90\x00"s, 0, 0, 0},  // reserved layer
      {"\xff\xfb\x00\x00"s, 0, 0, 0},  // free format: no length to step by
      {"ID3\x04"s, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto result = AudioFrameHeader::parse(c.bytes);
    const auto* header = std::get_if<AudioFrameHeader>(&result);
    if (c.frameBytes == 0) {
      EXPECT_TRUE(std::holds_alternative<AudioFrameHeader::Invalid>(result)) << c.bytes.size();
      continue;
    }
    ASSERT_NE(header, nullptr) << c.frameBytes;
    EXPECT_EQ(header->frameBytes, c.frameBytes);
    EXPECT_EQ(header->samples, c.samples);
    EXPECT_EQ(header->sampleRate, c.sampleRate);
  }
  for (const std::string& cut : {"\xff"s, "\xff\xfb\x90"s, "\xff\xf1\x50\x80\x2e"s})
    EXPECT_TRUE(std::holds_alternative<AudioFrameHeader::NeedMoreBytes>(AudioFrameHeader::parse(cut))) << cut.size();
}

TEST(RecordingIndexTest, keepsOneEntryPerSecondAtFrameStartsHoweverTheBytesArrive) {
  const std::string frames = mp3Frames(200);  // 5.2 s
  RecordingIndex whole;
  whole.append(frames);
  RecordingIndex pieces;
  for (std::size_t at = 0, piece = 1; at < frames.size(); at += piece, piece = piece % 13 + 1)
    pieces.append(std::string_view(frames).substr(at, piece));

  const auto entries = entriesOf(whole);
  ASSERT_EQ(entries.size(), 6u);  // 0 s, then one at each second's first frame
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].offset % kMp3FrameBytes, 0u);
    EXPECT_NEAR(entries[i].seconds, static_cast<double>(i), kMp3FrameSeconds);
    EXPECT_GE(entries[i].seconds, static_cast<double>(i));
    EXPECT_NEAR(entries[i].seconds, static_cast<double>(entries[i].offset / kMp3FrameBytes) * kMp3FrameSeconds, 1e-9);
  }
  EXPECT_EQ(entriesOf(pieces), entries);
  ASSERT_TRUE(whole.timeRange());
  EXPECT_DOUBLE_EQ(whole.timeRange()->first, 0.0);
  // The newest frame counts once the next header confirms it.
  EXPECT_NEAR(whole.timeRange()->second, 199 * kMp3FrameSeconds, 1e-9);
  EXPECT_EQ(pieces.timeRange(), whole.timeRange());
  EXPECT_EQ(whole.endOffset(), frames.size());
  whole.append(mp3Frames(1).substr(0, 200));
  EXPECT_NEAR(whole.timeRange()->second, 200 * kMp3FrameSeconds, 1e-9);
}

// Bytes of another format (compressed Ogg pages, say) hold single headers that
// look right, now and then two in a row: none of that is sound. Only a run of
// frames, each where the one before ends and of the same stream, is counted.
TEST(RecordingIndexTest, headersThatNoRunOfFramesConfirmsAreNoSound) {
  const std::string frame = mp3Frames(1);
  const std::string mpeg2Frame = "\xff\xf3\x84\x00"s + std::string(188, '\0');  // 24 kHz, 192 bytes
  std::string other;
  std::uint32_t state = 12345;
  for (int i = 0; i < 200'000; ++i) {
    state = state * 1103515245u + 12345u;
    other += static_cast<char>(state >> 24);
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"single headers among other bytes", other.substr(0, 5000) + frame.substr(0, 4) + other.substr(5000, 5000) +
                                               adtsFrame(371).substr(0, 7) + other.substr(10'000)},
      {"a pair of frames", other.substr(0, 5000) + frame + frame.substr(0, 4) + other.substr(5000)},
      {"frames of two streams in turn", mpeg2Frame + frame + mpeg2Frame + frame + mpeg2Frame + frame},
      {"a frame whose length points past the next header", frame + "\x55"s + frame + "\x55"s + frame + "\x55"s + frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingIndex index;
    for (std::size_t at = 0; at < c.bytes.size(); at += 4096) index.append(std::string_view(c.bytes).substr(at, 4096));
    EXPECT_FALSE(index.timeRange()) << index.timeRange()->second << " s";
    EXPECT_EQ(index.entryCount(), 0u);
  }
}

TEST(RecordingIndexTest, skipsATagAndBytesThatAreNoFrameAndFindsTheFramesAgain) {
  const std::string tag = std::string("ID3\x04\x00\x00\x00\x00\x01\x00", 10) + std::string(128, 'T');
  const std::string junk = "\xff\x00\x12\xff\xfb"s;  // a false start cut short
  RecordingIndex index;
  index.append(tag + junk + mp3Frames(40) + std::string(300, '\x55') + adtsFrame(371) + mp3Frames(40));
  const auto entries = entriesOf(index);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], (RecordingIndex::Entry{tag.size() + junk.size(), 0.0}));
  // Each run's last frame has no next header to confirm it, and a lone AAC
  // frame is no run: 78 MP3 frames of sound; the junk counts for nothing.
  EXPECT_NEAR(index.timeRange()->second, 78 * kMp3FrameSeconds, 1e-9);
}

// Real streams as GStreamer's encoders make them, whatever sync-like bytes
// Ogg pages hold: MPEG audio and AAC are timed to the end (bar the newest
// frame, which waits for the next), Ogg streams from the end of their first
// page of sound to the end of their last, each entry at a page's first byte.
// A decoder started at an Ogg entry is handed the header pages first.
TEST(RecordingIndexTest, timesTheWholeOfRealMp3AacAndOggStreams) {
  using platform::testing::TestMedia;
  constexpr double kSeconds = 30.0;
  QTemporaryDir dir;
  const auto path = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)).toStdString(); };
  struct Case {
    const char* name;
    bool made;
    std::string file;
    RecordingIndex::Format format;
  };
  const Case cases[] = {
      {"MP3", TestMedia::makeMp3(path("a.mp3"), kSeconds), path("a.mp3"), RecordingIndex::Format::FramedAudio},
      {"AAC in ADTS", TestMedia::makeAdts(path("a.aac"), kSeconds), path("a.aac"), RecordingIndex::Format::FramedAudio},
      {"Ogg Vorbis", TestMedia::makeOgg(path("v.ogg"), kSeconds, "vorbisenc"), path("v.ogg"),
       RecordingIndex::Format::Ogg},
      {"Ogg Opus", TestMedia::makeOgg(path("o.opus"), kSeconds, "opusenc"), path("o.opus"),
       RecordingIndex::Format::Ogg},
      {"FLAC in Ogg", TestMedia::makeOgg(path("f.oga"), kSeconds, "flacenc"), path("f.oga"),
       RecordingIndex::Format::Ogg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.made);
    const std::string bytes = TestMedia::readFile(c.file);
    RecordingIndex index;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) index.append(std::string_view(bytes).substr(at, 4096));
    EXPECT_EQ(index.format(), c.format);
    const double counted = index.timeRange() ? index.timeRange()->second : 0.0;
    std::printf("[ share    ] %s: %.3f s of %.1f s (%.3f)\n", c.name, counted, kSeconds, counted / kSeconds);
    // An Ogg stream's first page of sound (half a second at most here) is not counted.
    EXPECT_NEAR(counted / kSeconds, 1.0, 0.02);
    const auto entries = entriesOf(index);
    EXPECT_GE(entries.size(), static_cast<std::size_t>(kSeconds) - 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_GE(entries[i].seconds, static_cast<double>(i));
      EXPECT_LT(entries[i].seconds, static_cast<double>(i) + 0.6);
      if (c.format != RecordingIndex::Format::Ogg) {
        EXPECT_EQ(index.headersFor(entries[i].offset), "");
        continue;
      }
      EXPECT_EQ(bytes.substr(entries[i].offset, 4), "OggS") << entries[i].offset;
      // The header pages are the bytes before the first page of sound.
      const std::string headers = index.headersFor(entries[i].offset);
      ASSERT_GT(headers.size(), 27u);
      EXPECT_EQ(headers, bytes.substr(0, headers.size()));
      EXPECT_LT(headers.size(), entries[0].offset);
    }
  }
}

// A real Ogg stream recorded page by page into `index`, the newest second
// checked after each page: the end of the sound a decoder has passed on,
// `held` samples short of the page's end. Time 0 is the end of the first page
// of sound; the last page (whose last frame is shorter) is not checked.
struct PagedRecording {
  std::int64_t firstEnd = -1;
  std::int64_t lastGranule = -1;
  std::int64_t longestPage = 0;  // granule positions, of pages after the first of sound
  int checked = 0;
};
PagedRecording recordPageByPage(RecordingIndex& index, const std::string& bytes, double granuleRate,
                                std::int64_t held) {
  using platform::OggPage;
  PagedRecording recording;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto page = std::get<OggPage>(OggPage::parse(std::string_view(bytes).substr(at)));
    index.append(std::string_view(bytes).substr(at, page.pageBytes));
    at += page.pageBytes;
    if (page.granule <= 0) continue;
    if (recording.firstEnd >= 0)
      recording.longestPage = std::max(recording.longestPage, page.granule - recording.lastGranule);
    recording.lastGranule = page.granule;
    if (page.lastOfStream) continue;
    if (recording.firstEnd < 0) {
      recording.firstEnd = page.granule;
      continue;
    }
    EXPECT_TRUE(index.timeRange()) << "after the page ending at " << page.granule;
    if (!index.timeRange()) continue;
    EXPECT_NEAR(index.timeRange()->second, static_cast<double>(page.granule - recording.firstEnd - held) / granuleRate,
                1e-9)
        << "after the page ending at " << page.granule;
    ++recording.checked;
  }
  return recording;
}

// GStreamer's FLAC parser passes a frame on only once the next one begins, so
// a FLAC stream's newest frame (4608 samples from flacenc, longer than a tenth
// of a second at 44.1 kHz) is not counted yet; Vorbis and Opus count to the
// newest page's end.
TEST(RecordingIndexTest, theNewestSecondIsWhereTheDecoderHasPlayedTo) {
  using platform::testing::TestMedia;
  QTemporaryDir dir;
  struct Case {
    const char* codec;
    int rate;
    std::int64_t held;  // samples at the newest end the decoder has not passed on
  };
  for (const Case& c : {Case{"vorbisenc", 48000, 0}, Case{"opusenc", 48000, 0}, Case{"flacenc", 44100, 4608},
                        Case{"flacenc", 48000, 4608}}) {
    SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.rate));
    const std::string path = dir.filePath(QStringLiteral("s.ogg")).toStdString();
    ASSERT_TRUE(TestMedia::makeOgg(path, 5.0, c.codec, c.rate));
    const double granuleRate = std::string(c.codec) == "opusenc" ? 48000.0 : c.rate;
    RecordingIndex index;
    EXPECT_GE(recordPageByPage(index, TestMedia::readFile(path), granuleRate, c.held).checked, 5);
  }
}

// A FLAC frame's length is its own header's word; STREAMINFO's largest block
// is a guess a server may state wrongly either way (too small, too large, or
// not at all). Whatever it says, the index times every page to its end bar
// the newest frame, and the whole stream to within a frame. (Said too small,
// the frames' positions were passed over as more than the pages could play:
// the time stood still after the first pages. Said too large, a whole page
// was held back as the newest frame.)
TEST(RecordingIndexTest, aFlacFrameLastsWhatItsHeaderSaysWhateverStreamInfoClaims) {
  using platform::testing::TestMedia;
  constexpr double kSeconds = 10.0;
  constexpr int kRate = 44100;
  QTemporaryDir dir;
  struct Header {
    const char* name;
    std::function<std::uint16_t(std::uint16_t block)> largest;
  };
  const Header headers[] = {
      {"true", [](std::uint16_t block) { return block; }},
      {"a quarter", [](std::uint16_t block) { return static_cast<std::uint16_t>(block / 4); }},
      {"a little less", [](std::uint16_t block) { return static_cast<std::uint16_t>(block - block / 9); }},
      {"65535", [](std::uint16_t) { return std::uint16_t{65535}; }},
      {"nothing", [](std::uint16_t) { return std::uint16_t{0}; }},
  };
  for (const std::uint16_t block : {std::uint16_t{1152}, std::uint16_t{4608}, std::uint16_t{16384}}) {
    const std::string path = dir.filePath(QStringLiteral("f%1.oga").arg(block)).toStdString();
    ASSERT_TRUE(TestMedia::makeOgg(path, kSeconds,
                                   "flacenc blocksize=" + std::to_string(block) + " streamable-subset=false", kRate));
    const std::string made = TestMedia::readFile(path);
    for (const Header& header : headers) {
      const std::uint16_t largest = header.largest(block);
      SCOPED_TRACE(std::to_string(block) + "-sample frames, STREAMINFO says " + header.name + " (" +
                   std::to_string(largest) + ")");
      RecordingIndex index;
      const PagedRecording recording =
          recordPageByPage(index, TestMedia::withFlacLargestBlock(made, largest), kRate, block);
      EXPECT_GE(recording.checked, 5);
      const double sound = static_cast<double>(recording.lastGranule - recording.firstEnd) / kRate;
      const double frame = static_cast<double>(block) / kRate;
      ASSERT_TRUE(index.timeRange());
      const auto [from, to] = *index.timeRange();
      std::printf("[ span     ] %5u-sample frames, largest block said %5u: %.3f-%.3f s of %.3f s\n", block, largest,
                  from, to, sound);
      EXPECT_NEAR(to, sound, frame + 1e-9) << "timed to within a frame of the sound";
      EXPECT_NEAR(index.longestPageSeconds(), static_cast<double>(recording.longestPage) / kRate, 1e-9);
    }
  }
}

// Hand-made Ogg streams (Vorbis at 48 kHz, half a second a page): the time a
// page starts is where the one before it ended; the first stream may have
// been joined midway, a stream chained after it starts at its own beginning.
// What is no sound of the followed stream, or cannot be placed, counts for
// nothing, and the headers a decoder needs stay at hand for every entry.
TEST(RecordingIndexTest, oggPagesAreTimedByTheGranulePositionsOfTheFirstStreamAndThoseChainedAfterIt) {
  struct Expected {
    std::size_t page;  // entry at this page's first byte
    double seconds;
  };
  struct Case {
    const char* name;
    OggBytes ogg;
    std::vector<Expected> entries;
    double newest;
  };
  std::vector<Case> cases;
  {
    Case c{"joined midway: time starts at the end of the first page of sound", {}, {{3, 0.0}, {5, 1.0}}, 2.0};
    addVorbisStream(c.ogg, 7, 1'000'000'000, 5);
    cases.push_back(std::move(c));
  }
  {
    // The second starts at 1.5 s, in the second the first one's entry holds.
    Case c{"a stream chained after one that ended", {}, {{3, 0.0}, {5, 1.0}, {9, 2.0}, {11, 3.0}}, 3.5};
    addVorbisStream(c.ogg, 7, 1'000'000'000, 4, true);
    addVorbisStream(c.ogg, 8, 24000, 4);
    cases.push_back(std::move(c));
  }
  {
    // Another stream's pages in between, the first BOS among them: passed over.
    Case c{"a stream multiplexed beside the first", {}, {{4, 0.0}, {7, 1.0}}, 2.0};
    c.ogg.add(oggPage(7, 0, 0, kFirstOfStream, {kVorbisIdentification}));
    c.ogg.add(oggPage(9, 0, 0, kFirstOfStream, {"OpusHead"s + std::string(11, '\1')}));
    c.ogg.add(oggPage(7, 1, 0, 0, kVorbisComments));
    for (int i = 0; i < 5; ++i) {
      c.ogg.add(oggPage(7, static_cast<std::uint32_t>(2 + i), 48000 + 24000 * i, 0, vorbisPackets(kHalfSecondPackets)));
      if (i == 1) c.ogg.add(oggPage(9, 1, 480000, 0, {"\x08opus"s}));
    }
    cases.push_back(std::move(c));
  }
  {
    // The fourth page of sound is corrupted: skipped, and the page after it
    // cannot be placed (nothing tells where its sound starts).
    Case c{"a page whose checksum fails", {}, {{3, 0.0}, {7, 2.0}}, 3.0};
    addVorbisStream(c.ogg, 7, 48000, 7);
    c.ogg.bytes[c.ogg.pages[5] + 40] ^= 0x10;
    cases.push_back(std::move(c));
  }
  {
    // A packet that goes on on the next page: that page starts inside it.
    Case c{"a page that continues a packet", {}, {{3, 0.0}, {5, 1.0}, {7, 2.0}}, 2.5};
    addVorbisStream(c.ogg, 7, 48000, 3);
    c.ogg.add(oggPage(7, 5, -1, 0, {std::string(255, '\0')}, true));
    std::vector<std::string> rest{"x"s};
    for (const std::string& packet : vorbisPackets(2 * kHalfSecondPackets - 1)) rest.push_back(packet);
    c.ogg.add(oggPage(7, 6, 144000, kContinued, rest));
    c.ogg.add(oggPage(7, 7, 168000, 0, vorbisPackets(kHalfSecondPackets)));
    cases.push_back(std::move(c));
  }
  {
    // MPEG frames inside the packets of a codec the index does not know: no sound.
    Case c{"a codec it does not know", {}, {}, 0.0};
    c.ogg.add(oggPage(7, 0, 0, kFirstOfStream, {"Speex   "s + std::string(72, '\0')}));
    for (int i = 0; i < 20; ++i)
      c.ogg.add(oggPage(7, static_cast<std::uint32_t>(1 + i), 24000 * i, 0, {mp3Frames(3).substr(0, 250)}));
    cases.push_back(std::move(c));
  }
  {
    // Comments larger than the index keeps (a picture, say): no time, no entries.
    Case c{"headers past the limit", {}, {}, 0.0};
    c.ogg.add(oggPage(7, 0, 0, kFirstOfStream, {kVorbisIdentification}));
    std::uint32_t sequence = 1;
    const std::string full = "\x03vorbis"s + std::string(255 * 255 - 7, 'p');
    for (std::size_t sent = 0; sent <= RecordingIndex::kMaxOggHeaderBytes; sent += full.size())
      c.ogg.add(oggPage(7, sequence++, -1, sent == 0 ? 0 : kContinued, {full}, true));
    c.ogg.add(oggPage(7, sequence++, 0, kContinued, {"x"s, kVorbisComments[1]}));
    for (int i = 0; i < 6; ++i)
      c.ogg.add(oggPage(7, sequence++, 48000 + 24000 * i, 0, vorbisPackets(kHalfSecondPackets)));
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingIndex index;
    for (std::size_t at = 0; at < c.ogg.bytes.size(); at += 700)
      index.append(std::string_view(c.ogg.bytes).substr(at, 700));
    std::vector<RecordingIndex::Entry> expected;
    for (const Expected& e : c.entries) expected.push_back({c.ogg.pages[e.page], e.seconds});
    EXPECT_EQ(entriesOf(index), expected);
    if (c.entries.empty()) {
      EXPECT_FALSE(index.timeRange());
      EXPECT_EQ(index.format(), RecordingIndex::Format::Unknown);
      continue;
    }
    EXPECT_EQ(index.format(), RecordingIndex::Format::Ogg);
    ASSERT_TRUE(index.timeRange());
    EXPECT_DOUBLE_EQ(index.timeRange()->second, c.newest);
    // A decoder started at an entry gets its stream's header pages.
    for (const auto& entry : expected) {
      const std::string headers = index.headersFor(entry.offset);
      ASSERT_GT(headers.size(), 27u);
      EXPECT_EQ(headers.substr(14, 4), c.ogg.bytes.substr(entry.offset + 14, 4)) << "serial at " << entry.offset;
      EXPECT_NE(headers.find(kVorbisIdentification), std::string::npos);
      EXPECT_NE(headers.find(kVorbisComments[1]), std::string::npos);
      EXPECT_EQ(headers.find(vorbisSound('a')), std::string::npos);
    }
  }
}

// A recording whose sound is known page by page: where each page's sound
// starts on the time the index keeps (that of a stream joined midway starts
// at the end of its first page of sound), NaN for a page without sound.
struct SoundedOgg {
  OggBytes ogg;
  std::vector<double> starts;
  double end = -0.5;  // the first page of sound is not counted
  void add(const std::string& page, double seconds) {
    ogg.add(page);
    starts.push_back(seconds > 0 ? end : std::nan(""));
    end += seconds;
  }
  // Vorbis headers, then `pages` half seconds of sound, the first ending at
  // granule position `firstEnd`; `granuleOf` may say something else.
  void addStream(std::uint32_t serial, std::uint32_t firstSequence, std::int64_t firstEnd, int pages,
                 const std::function<std::int64_t(int page, std::int64_t truth)>& granuleOf = {}) {
    add(oggPage(serial, 0, 0, kFirstOfStream, {kVorbisIdentification}), 0);
    add(oggPage(serial, 1, 0, 0, kVorbisComments), 0);
    addSound(serial, firstSequence, firstEnd, pages, granuleOf);
  }
  void addSound(std::uint32_t serial, std::uint32_t firstSequence, std::int64_t firstEnd, int pages,
                const std::function<std::int64_t(int page, std::int64_t truth)>& granuleOf = {}) {
    for (int i = 0; i < pages; ++i) {
      const std::int64_t truth = firstEnd + 24000 * i;
      add(oggPage(serial, firstSequence + static_cast<std::uint32_t>(i), granuleOf ? granuleOf(i, truth) : truth, 0,
                  vorbisPackets(kHalfSecondPackets)),
          0.5);
    }
  }
};

// One page's granule position is its own word: the index believes it only
// where the sound the pages carry can reach it. Whatever a page claims, every
// second of the index is within a second of the sound there: the newest
// time, each entry, and where a jump to any second lands.
TEST(RecordingIndexTest, oggTimeStaysWithinASecondOfTheSoundWhateverOnePageClaims) {
  constexpr std::int64_t kJoinedAt = 1'000'000'000;  // a stream joined after some hours
  struct Case {
    const char* name;
    SoundedOgg ogg;
  };
  std::vector<Case> cases;
  {
    Case c{"a page that claims 2^50", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 60,
                    [](int page, std::int64_t truth) { return page == 12 ? std::int64_t{1} << 50 : truth; });
    cases.push_back(std::move(c));
  }
  {
    Case c{"the first page of sound claims 2^50", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 30,
                    [](int page, std::int64_t truth) { return page == 0 ? std::int64_t{1} << 50 : truth; });
    cases.push_back(std::move(c));
  }
  {
    // Its pages are numbered from 0 again too; no new beginning of stream.
    Case c{"an encoder started again under the same serial", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 40);
    c.ogg.addSound(7, 0, 24000, 40);
    cases.push_back(std::move(c));
  }
  {
    Case c{"a page that ends packets but gives no position (-1)", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 30, [](int page, std::int64_t truth) { return page == 10 ? -1 : truth; });
    cases.push_back(std::move(c));
  }
  {
    Case c{"streams chained one after another", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 20);
    c.ogg.addStream(8, 2, 24000, 20);
    c.ogg.addStream(9, 2, 24000, 20);
    cases.push_back(std::move(c));
  }
  {
    // A chained stream may start its count anywhere (Opus allows it; a stream cut from a longer one does it).
    Case c{"a chained stream whose count starts past 0", {}};
    c.ogg.addStream(7, 2, kJoinedAt, 20);
    c.ogg.addStream(8, 2, 48000 * 3600 + 24000, 20);
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& pages = c.ogg.ogg.pages;
    RecordingIndex index;
    for (std::size_t at = 0; at < c.ogg.ogg.bytes.size(); at += 1000)
      index.append(std::string_view(c.ogg.ogg.bytes).substr(at, 1000));
    const auto startAt = [&](std::uint64_t offset) {
      const auto page = std::find(pages.begin(), pages.end(), offset);
      return page == pages.end() ? std::nan("") : c.ogg.starts[static_cast<std::size_t>(page - pages.begin())];
    };
    ASSERT_TRUE(index.timeRange());
    EXPECT_NEAR(index.timeRange()->second, c.ogg.end, 1.0);
    const auto entries = entriesOf(index);
    EXPECT_GE(entries.size(), static_cast<std::size_t>(c.ogg.end) - 2) << "an entry for nearly every second";
    for (const auto& entry : entries) EXPECT_NEAR(entry.seconds, startAt(entry.offset), 1.0) << entry.offset;
    // The jump that lands furthest from where it was asked.
    double asked = 0;
    double landed = 0;
    for (double second = 0; second + 1 < c.ogg.end; ++second) {
      const auto landing = index.locate(second);
      ASSERT_TRUE(landing);
      const double start = startAt(landing->offset);
      if (!(std::abs(start - second) <= std::abs(landed - asked))) std::tie(asked, landed) = std::pair{second, start};
    }
    EXPECT_NEAR(landed, asked, 1.0) << "a jump to " << asked << " s lands at " << landed << " s";
  }
}

// The headers of a chained stream are kept while any of its bytes are; a
// decoder started after the cut still gets them, though the file lost them.
TEST(RecordingIndexTest, aCutBackKeepsTheHeadersOfTheOggStreamItCutsInto) {
  OggBytes ogg;
  addVorbisStream(ogg, 7, 48000, 6, true);
  const std::size_t second = ogg.pages.size();
  addVorbisStream(ogg, 8, 24000, 10);
  RecordingIndex index;
  index.append(ogg.bytes);
  const std::string secondHeaders = ogg.bytes.substr(ogg.pages[second], ogg.pages[second + 2] - ogg.pages[second]);
  EXPECT_EQ(index.headersFor(ogg.pages[second + 4]), secondHeaders);

  index.cutBack(ogg.pages[second + 3] + 10);
  const auto oldest = index.locate(0);
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->offset, ogg.pages[second + 5]);
  EXPECT_DOUBLE_EQ(oldest->seconds, 4.0);  // 2.5 s of the first stream, then 1.5 s into the second
  EXPECT_EQ(index.headersFor(oldest->offset), secondHeaders);
  EXPECT_EQ(index.headersFor(ogg.pages[1]), "") << "the first stream's headers went with its bytes";
}

TEST(RecordingIndexTest, aCutBackDropsTheEntriesWithTheBytesAndLocateClampsToTheOldestKept) {
  RecordingIndex index;
  int calls = 0;
  const auto listener = index.addListener([&] { ++calls; });
  index.append(mp3Frames(400));         // 10.4 s
  index.cutBack(kMp3FrameBytes * 150);  // 3.9 s cut
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(index.cutBacks(), 1u);
  EXPECT_EQ(index.firstKeptOffset(), kMp3FrameBytes * 150);
  const auto entries = entriesOf(index);
  ASSERT_FALSE(entries.empty());
  EXPECT_GE(entries.front().offset, kMp3FrameBytes * 150);
  EXPECT_NEAR(entries.front().seconds, 4.0, kMp3FrameSeconds);
  EXPECT_EQ(index.entryCount(), entries.size());
  EXPECT_EQ(index.locate(1.0), entries.front());
  EXPECT_DOUBLE_EQ(index.timeRange()->first, entries.front().seconds);

  // Recording goes on at the same offsets and times.
  index.append(mp3Frames(40));
  EXPECT_NEAR(index.timeRange()->second, 439 * kMp3FrameSeconds, 1e-9);  // the newest awaits the next
  index.removeListener(listener);
  index.append(mp3Frames(1));
  EXPECT_EQ(calls, 3);
}

TEST(RecordingIndexTest, aHeaderWhoseFirstBytesAreCutWhileItWaitsForTheRestGetsNoEntry) {
  RecordingIndex index;
  const std::string frames = mp3Frames(40);  // about 1 s
  index.append(frames.substr(0, 2));         // half a header
  index.cutBack(1);
  index.append(frames.substr(2));
  const auto range = index.timeRange();
  ASSERT_TRUE(range);
  const auto oldest = index.locate(-1);
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->offset, kMp3FrameBytes) << "the index starts at the next whole frame";
  EXPECT_NEAR(range->first, kMp3FrameSeconds, 1e-9);
}

// A listener may add and remove listeners, itself included, while it is being
// called: the append that calls it returns, and the next one sees the changes.
TEST(RecordingIndexTest, aListenerMayAddAndRemoveListenersWhileItIsCalled) {
  auto index = std::make_shared<RecordingIndex>();
  auto calls = std::make_shared<std::vector<std::string>>();
  std::uint64_t self = 0;
  std::uint64_t added = 0;
  self = index->addListener([index, calls, &self, &added] {
    calls->push_back("first");
    added = index->addListener([calls] { calls->push_back("added"); });
    index->removeListener(self);
  });
  // Run on a thread of its own: a deadlock must fail the test, not hang it. The
  // thread owns what it touches, so a stuck one can be left behind.
  auto appended = std::make_shared<std::promise<void>>();
  std::thread([index, appended] {
    index->append(mp3Frames(1));
    index->append(mp3Frames(1));
    appended->set_value();
  }).detach();
  ASSERT_EQ(appended->get_future().wait_for(10s), std::future_status::ready) << "a listener's change deadlocked";
  EXPECT_EQ(*calls, (std::vector<std::string>{"first", "added"}));
  index->removeListener(added);
  index->append(mp3Frames(1));
  EXPECT_EQ(calls->size(), 2u);
}

// Removal from another thread still waits for a call in progress, so the
// listener's captures may go once removeListener() returns.
TEST(RecordingIndexTest, removalFromAnotherThreadWaitsForTheCallInProgress) {
  RecordingIndex index;
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished = false;
  const auto id = index.addListener([&, released] {
    entered.set_value();
    released.wait();
    finished = true;
  });
  std::thread writer([&] { index.append(mp3Frames(1)); });
  entered.get_future().wait();
  auto removed = std::async(std::launch::async, [&] {
    index.removeListener(id);
    return finished.load();
  });
  // A removal that does not wait comes back within this deadline, with the call unfinished.
  removed.wait_for(200ms);
  release.set_value();
  EXPECT_TRUE(removed.get()) << "removal returned while the listener still ran";
  writer.join();
}

}  // namespace
}  // namespace recording_index_tests
