#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/MediaPlayer/AudioFrameHeader.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"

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
  EXPECT_NEAR(whole.timeRange()->second, 200 * kMp3FrameSeconds, 1e-9);
  EXPECT_EQ(whole.endOffset(), frames.size());

  // Half a frame more is not yet sound that can be reached.
  whole.append(mp3Frames(1).substr(0, 200));
  EXPECT_NEAR(whole.timeRange()->second, 200 * kMp3FrameSeconds, 1e-9);
}

TEST(RecordingIndexTest, skipsATagAndBytesThatAreNoFrameAndFindsTheFramesAgain) {
  const std::string tag = std::string("ID3\x04\x00\x00\x00\x00\x01\x00", 10) + std::string(128, 'T');
  const std::string junk = "\xff\x00\x12\xff\xfb"s;  // a false start cut short
  RecordingIndex index;
  index.append(tag + junk + mp3Frames(40) + std::string(300, '\x55') + adtsFrame(371) + mp3Frames(40));
  const auto entries = entriesOf(index);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], (RecordingIndex::Entry{tag.size() + junk.size(), 0.0}));
  // 80 MP3 frames and one AAC frame of sound; the junk counts for nothing.
  EXPECT_NEAR(index.timeRange()->second, 80 * kMp3FrameSeconds + 1024.0 / 44100.0, 1e-9);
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
  EXPECT_NEAR(index.timeRange()->second, 440 * kMp3FrameSeconds, 1e-9);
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
