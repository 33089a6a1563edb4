#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QMap>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gst/gst.h>

#include "Platform/MediaPlayer/AudioOutputDevices.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/Testing/CapturedLog.hpp"
#include "Platform/Testing/GLibWarnings.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHlsServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"

using namespace std::chrono_literals;
using platform::GstMediaPlayer;
using platform::MediaPlayer;
using platform::RecordingIndex;
using platform::testing::TestMedia;
using platform::testing::waitUntil;

namespace {

constexpr const char* kSilentSink = "fakesink sync=true";
constexpr double kBytesPerSecond = TestMedia::kBitRate / 8.0;

// The time index of bytes written whole.
std::shared_ptr<RecordingIndex> indexOf(std::string_view bytes) {
  auto index = std::make_shared<RecordingIndex>();
  index->append(bytes);
  return index;
}

// Writes bytes to a file whole and tells its index, as the stream buffer does.
std::shared_ptr<RecordingIndex> writeIndexed(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return indexOf(bytes);
}

// Appends MP3 frames to a file at the real bit rate and tells the index, like
// the stream buffer does.
class PacedWriter {
 public:
  PacedWriter(std::string path, std::string frames, std::size_t initialBytes,
              std::shared_ptr<RecordingIndex> index = std::make_shared<RecordingIndex>())
      : path_(std::move(path)), frames_(std::move(frames)), index_(std::move(index)) {
    std::ofstream(path_, std::ios::binary).write(frames_.data(), static_cast<std::streamsize>(initialBytes));
    index_->append(std::string_view(frames_).substr(0, initialBytes));
    written_ = initialBytes;
    thread_ = std::thread([this] { run(); });
  }
  const std::shared_ptr<RecordingIndex>& index() const { return index_; }
  ~PacedWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t initial = written_;
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    while (!stop_ && written_ < frames_.size()) {
      std::this_thread::sleep_for(20ms);  // pacing a producer, not waiting for a result
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const auto due = std::min(frames_.size(), initial + static_cast<std::size_t>(elapsed * kBytesPerSecond));
      out.write(frames_.data() + written_, static_cast<std::streamsize>(due - written_));
      out.flush();
      index_->append(std::string_view(frames_).substr(written_, due - written_));
      written_ = due;
    }
  }

  std::string path_;
  std::string frames_;
  std::shared_ptr<RecordingIndex> index_;
  std::size_t written_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class GstMediaPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::ensureApplication();
    media_ = new QTemporaryDir();
    ASSERT_TRUE(TestMedia::makeMp3(mp3Path(), 40.0));
    std::filesystem::create_directory(hlsDir());
    ASSERT_TRUE(TestMedia::makeHlsSegments(hlsDir(), 120.0, 2));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static std::string mp3Path() { return media_->filePath(QStringLiteral("tone.mp3")).toStdString(); }
  static std::string hlsDir() { return media_->filePath(QStringLiteral("hls")).toStdString(); }
  static std::string scratch(const char* name) { return media_->filePath(QString::fromUtf8(name)).toStdString(); }

  // The players are gone by now, and with them their pipelines: GStreamer
  // (and GLib under it) had nothing to warn of, then or before.
  void TearDown() override {
    EXPECT_TRUE(glibWarnings_.lines().empty()) << ::testing::PrintToString(glibWarnings_.lines());
  }

  static QTemporaryDir* media_;
  platform::testing::GLibWarnings glibWarnings_;
};
QTemporaryDir* GstMediaPlayerTest::media_ = nullptr;

bool ready(const MediaPlayer& player) { return player.status() == MediaPlayer::Status::ReadyToPlay; }

// Live GStreamer messages, as GStreamer's own leaks tracer counts them (a
// message also holds its source element, so a leaked one keeps the pipeline).
// The tracer is chosen when GStreamer starts: construct this before the first
// player of the process (ctest runs every test in a process of its own).
// Only mini objects are traced: the tracer's list does not own the GObjects it
// names, and freeing it would drop a reference it never took.
class LiveGstMessages {
 public:
  LiveGstMessages() {
    ::setenv("GST_TRACERS", "leaks(filters=\"GstMessage\")", 1);
    GstMediaPlayer warmUp(kSilentSink);  // starts GStreamer
    ::unsetenv("GST_TRACERS");
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* it = tracers; it != nullptr; it = it->next) {
      if (tracer_ == nullptr && g_str_equal(G_OBJECT_TYPE_NAME(it->data), "GstLeaksTracer"))
        tracer_ = GST_TRACER(gst_object_ref(it->data));
    }
    g_list_free_full(tracers, gst_object_unref);
  }
  ~LiveGstMessages() {
    if (tracer_ != nullptr) gst_object_unref(tracer_);
  }
  bool active() const { return tracer_ != nullptr; }

  guint count() const {
    GstStructure* live = nullptr;
    g_signal_emit_by_name(tracer_, "get-live-objects", &live);
    if (live == nullptr) return 0;
    const GValue* list = gst_structure_get_value(live, "live-objects-list");
    const guint count = list != nullptr ? gst_value_list_get_size(list) : 0;
    gst_structure_free(live);
    return count;
  }

 private:
  GstTracer* tracer_ = nullptr;
};

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Every element that joins a bin anywhere in the process from now on, and
// whether it has been finalized since. Elements join bins from streaming
// threads too, and are finalized wherever their last reference goes.
class ElementCensus {
 public:
  ElementCensus() {
    klass_ = g_type_class_ref(GST_TYPE_BIN);
    hook_ = g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, added, this, nullptr);
  }
  ~ElementCensus() {
    g_signal_remove_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), hook_);
    g_type_class_unref(klass_);
    // An element still alive would tell a census that is gone.
    std::lock_guard lock(state_->mutex);
    state_->counting = false;
  }
  ElementCensus(const ElementCensus&) = delete;
  ElementCensus& operator=(const ElementCensus&) = delete;

  // The type names of the elements seen and not finalized yet.
  std::vector<std::string> alive() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& [element, name] : state_->alive) names.push_back(name);
    return names;
  }

  // A property of every live element of a type, read while holding it.
  std::vector<double> doubles(const char* typeName, const char* property) const {
    std::lock_guard lock(state_->mutex);
    std::vector<double> values;
    for (const auto& [element, name] : state_->alive) {
      if (name != typeName) continue;
      double value = 0;
      g_object_get(element, property, &value, nullptr);
      values.push_back(value);
    }
    return values;
  }

 private:
  // Shared with the weak references, which may outlive the census.
  struct State {
    std::mutex mutex;
    bool counting = true;
    std::map<GObject*, std::string> alive;
  };

  static gboolean added(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count < 2) return TRUE;
    auto* element = G_OBJECT(g_value_get_object(&values[1]));
    auto* census = static_cast<ElementCensus*>(data);
    auto* state = new std::shared_ptr<State>(census->state_);
    {
      std::lock_guard lock((*state)->mutex);
      if (!(*state)->counting || (*state)->alive.count(element) != 0) {
        delete state;
        return TRUE;
      }
      (*state)->alive.emplace(element, G_OBJECT_TYPE_NAME(element));
    }
    g_object_weak_ref(element, finalized, state);
    return TRUE;
  }

  static void finalized(gpointer data, GObject* element) {
    auto* state = static_cast<std::shared_ptr<State>*>(data);
    {
      std::lock_guard lock((*state)->mutex);
      (*state)->alive.erase(element);
    }
    delete state;
  }

  gpointer klass_ = nullptr;
  gulong hook_ = 0;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(GstMediaPlayerTest, growingFilePlaysPastWhatWasWrittenWhenOpened) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const std::string path = scratch("growing.mp3");
  PacedWriter writer(path, frames, static_cast<std::size_t>(0.5 * kBytesPerSecond));

  GstMediaPlayer player(kSilentSink);
  bool heardAudio = false;
  player.onFirstAudio = [&](auto) { heardAudio = true; };
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, writer.index()));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return heardAudio; }, 10s));
  // Three seconds in, the file has grown six times past its size when opened.
  EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 3.0; }, 15s)) << player.currentTime();
  EXPECT_TRUE(player.followsGrowingFile());
  EXPECT_NE(player.status(), MediaPlayer::Status::Failed);
}

// A buffered start: the file is loaded paused before its writer has made it,
// and the sound comes with the first play.
TEST_F(GstMediaPlayerTest, growingFileLoadedPausedWaitsForItsFileAndSoundsOnPlay) {
  const std::string path = scratch("not-yet.mp3");
  GstMediaPlayer player(kSilentSink);
  bool heardAudio = false;
  player.onFirstAudio = [&](auto) { heardAudio = true; };
  const auto index = std::make_shared<RecordingIndex>();
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
  EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
  PacedWriter writer(path, TestMedia::readFile(mp3Path()), static_cast<std::size_t>(0.3 * kBytesPerSecond), index);
  player.play();
  ASSERT_TRUE(waitUntil([&] { return heardAudio && ready(player); }, 10s));
  EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 1.0; }, 15s)) << player.currentTime();
  EXPECT_TRUE(player.followsGrowingFile());
}

TEST_F(GstMediaPlayerTest, growingFileHeldBeforeItsFirstPlayIsReplacedAndDestroyedCleanly) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const std::string path = scratch("held.mp3");
  const auto index = writeIndexed(path, frames);
  auto held = std::make_unique<GstMediaPlayer>(kSilentSink);
  held->replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
  auto second = std::make_unique<GstMediaPlayer>(kSilentSink);
  second->replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
  // Another pipeline on the same file getting to play gives the held ones time to fill up to their sinks.
  GstMediaPlayer playing(kSilentSink);
  playing.play();
  playing.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
  ASSERT_TRUE(waitUntil([&] { return ready(playing) && playing.currentTime() > 0.1; }, 10s));
  // Neither may hang on the audio held back at its sink.
  second->replaceCurrentItem(MediaPlayer::Item::stream(mp3Path()));
  second->play();
  EXPECT_TRUE(waitUntil([&] { return ready(*second); }, 10s));
  held.reset();
  second.reset();
}

TEST_F(GstMediaPlayerTest, growingFileCarriesOnIntoItsCutBackSuccessor) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const std::string path = scratch("cutback.mp3");
  const auto second = static_cast<std::size_t>(kBytesPerSecond);
  const auto index = writeIndexed(path, std::string_view(frames).substr(0, second));

  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index, static_cast<std::int64_t>(second / 2)));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 0.2; }, 10s));

  // Cut back the way the buffer does: the last half second, then more, renamed over the path.
  const std::string rotating = path + ".rotating";
  std::ofstream(rotating, std::ios::binary).write(frames.data() + second / 2, static_cast<std::streamsize>(8 * second));
  std::filesystem::rename(rotating, path);
  index->append(std::string_view(frames).substr(second, second / 2 + 8 * second - second));
  index->cutBack(second / 2);
  EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 4.0; }, 15s)) << player.currentTime();
  EXPECT_TRUE(player.followsGrowingFile());
  const auto ranges = player.seekableTimeRanges();
  ASSERT_EQ(ranges.size(), 1u);
  // The first half second is gone: seeks reach back to the first whole second kept.
  EXPECT_NEAR(ranges[0].start, 1.0, 0.1);
}

TEST_F(GstMediaPlayerTest, growingFileStopsFollowingWhenReplacedByAnythingElse) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const auto second = static_cast<std::size_t>(kBytesPerSecond);
  for (const std::optional<std::int64_t> kept : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{4096}}) {
    const std::string path = scratch(kept ? "unrelated.mp3" : "unannounced.mp3");
    const auto index = writeIndexed(path, std::string_view(frames).substr(0, second));
    GstMediaPlayer player(kSilentSink);
    player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index, kept));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return ready(player); }, 10s));
    EXPECT_TRUE(player.followsGrowingFile());

    const std::string rotating = path + ".rotating";
    std::ofstream(rotating, std::ios::binary) << std::string(second, 'x');
    std::filesystem::rename(rotating, path);
    index->append(std::string(second, 'x'));
    EXPECT_TRUE(waitUntil([&] { return !player.followsGrowingFile(); }, 10s)) << kept.has_value();
  }
}

TEST_F(GstMediaPlayerTest, finishedFileSeeksExactlyWithinItsRange) {
  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::stream(mp3Path()));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return ready(player) && player.duration().has_value(); }, 10s))
      << static_cast<int>(player.status()) << " " << player.duration().value_or(-1);
  EXPECT_NEAR(*player.duration(), 40.0, 0.5);
  const auto ranges = player.seekableTimeRanges();
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_DOUBLE_EQ(ranges[0].start, 0.0);
  EXPECT_NEAR(ranges[0].end, 40.0, 0.5);

  player.seek(12.5, true);
  EXPECT_DOUBLE_EQ(player.currentTime(), 12.5);  // the target while the seek runs
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 12.6; }, 10s));
  EXPECT_LT(player.currentTime(), 16.0);
}

TEST_F(GstMediaPlayerTest, growingFileSkipsBackAndForwardInsideWhatWasWritten) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const std::string path = scratch("skips.mp3");
  PacedWriter writer(path, frames, static_cast<std::size_t>(20 * kBytesPerSecond));

  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, writer.index()));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 1.0 && !player.seekableTimeRanges().empty(); }, 10s));
  player.seek(16.0, true);
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 16.2; }, 10s));
  EXPECT_LT(player.currentTime(), 19.0);
  player.seek(2.0, true);
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 2.2; }, 10s));
  EXPECT_LT(player.currentTime(), 5.0);
}

TEST_F(GstMediaPlayerTest, growingFileKeepsPlayingAfterAnInexactSeekNearTheEndOfItsData) {
  const std::string frames = TestMedia::readFile(mp3Path());
  const std::string path = scratch("catchup.mp3");
  PacedWriter writer(path, frames, static_cast<std::size_t>(12 * kBytesPerSecond));

  // How the catch-up re-opens the file and lands just behind its newest data:
  // the parser turns this into a byte seek that must not end where the file
  // ended at that moment.
  GstMediaPlayer player(kSilentSink);
  std::optional<double> target;
  const auto seekNearEnd = [&] {
    if (target || !ready(player) || !player.duration()) return;
    target = *player.duration() - 0.5;
    player.seek(*target, false);
  };
  player.onStatusChange = seekNearEnd;
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, writer.index()));
  player.play();
  ASSERT_TRUE(waitUntil(
      [&] {
        seekNearEnd();
        return target.has_value();
      },
      10s));
  EXPECT_TRUE(waitUntil([&] { return player.currentTime() > *target + 3.0; }, 15s))
      << "seeked to " << *target << ", at " << player.currentTime();
}

// Ogg streams of each codec, two chained one after the other as a station
// that starts a stream per song sends them: a jump lands where it was asked,
// in either stream and back, the position settling there first; after a
// cut-back took the headers from the file, a jump still plays (the index
// hands them in). Positions run on across the change of stream.
TEST_F(GstMediaPlayerTest, growingOggFileJumpsWhereAskedInChainedStreamsAndAfterACutBack) {
  for (const char* codec : {"vorbisenc", "opusenc", "flacenc"}) {
    SCOPED_TRACE(codec);
    const std::string path = scratch("chained.ogg");
    ASSERT_TRUE(TestMedia::makeOgg(path + ".first", 6.0, codec));
    ASSERT_TRUE(TestMedia::makeOgg(path + ".second", 6.0, codec));
    const std::string first = TestMedia::readFile(path + ".first");
    const std::string bytes = first + TestMedia::readFile(path + ".second");
    const auto index = writeIndexed(path, bytes);
    ASSERT_EQ(index->format(), RecordingIndex::Format::Ogg);
    const double end = index->timeRange()->second;
    ASSERT_GT(end, 11.0);

    GstMediaPlayer player(kSilentSink);
    player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 0.5; }, 10s)) << player.currentTime();
    const auto playsOnFrom = [&](double target) {
      double lowest = player.currentTime();
      const bool moved = waitUntil(
          [&] {
            lowest = std::min(lowest, player.currentTime());
            return player.currentTime() > target + 0.5;
          },
          10s);
      EXPECT_GE(lowest, target) << "went back behind the jump";
      return moved && player.currentTime() < target + 3.0;
    };
    for (const double target : {4.2, 9.7, 2.5}) {
      player.seek(target, true);
      EXPECT_TRUE(player.isSettling());
      EXPECT_DOUBLE_EQ(player.currentTime(), target);
      EXPECT_TRUE(playsOnFrom(target)) << "jump to " << target << ", at " << player.currentTime();
    }
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 6.5; }, 10s)) << "into the second stream";
    EXPECT_FALSE(player.isSettling());

    // The buffer's cut-back: the first stream's bytes, its headers with them, leave the file.
    const std::string rotating = path + ".rotating";
    std::ofstream(rotating, std::ios::binary)
        .write(bytes.data() + first.size(), static_cast<std::streamsize>(bytes.size() - first.size()));
    std::filesystem::rename(rotating, path);
    index->cutBack(first.size() + 100);
    const double kept = player.seekableTimeRanges().at(0).start;
    ASSERT_GT(kept, 5.0);  // in the second stream
    player.replaceCurrentItem(MediaPlayer::Item::growingFile(path, index));
    player.seek(kept + 1.0, true);
    EXPECT_TRUE(playsOnFrom(kept + 1.0)) << "at " << player.currentTime();
    EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
  }
}

TEST_F(GstMediaPlayerTest, channelChangesAndSkipsLeaveNoMessagesOrDescriptorsBehind) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Under LeakSanitizer the tracer's own bookkeeping is reported as leaked, and
  // LeakSanitizer checks these objects itself.
  GTEST_SKIP() << "counted by LeakSanitizer in this build";
#endif
#endif
  LiveGstMessages live;
  if (!live.active()) GTEST_SKIP() << "GStreamer started before the leaks tracer could be chosen";
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3Path()), TestMedia::kBitRate);
  GstMediaPlayer player(kSilentSink);
  player.play();
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  const auto changeChannel = [&](int n) {
    if (n % 2 == 0)
      player.replaceCurrentItem(MediaPlayer::Item::growingFile(mp3Path(), index));
    else
      player.replaceCurrentItem(MediaPlayer::Item::stream(radio.streamUrl()));
    return waitUntil([&] { return ready(player) && player.currentTime() > 0.1; }, 15s);
  };
  // One of each kind first: the HTTP source keeps a session thread for the process.
  ASSERT_TRUE(changeChannel(0));
  ASSERT_TRUE(changeChannel(1));
  const int descriptorsAtStart = openDescriptors();
  const auto atStart = live.count();
  for (int n = 2; n <= 22; ++n) ASSERT_TRUE(changeChannel(n)) << "change " << n;
  QCoreApplication::sendPostedEvents();
  EXPECT_LE(live.count(), atStart + 10);
  EXPECT_LE(openDescriptors(), descriptorsAtStart);

  // Skips on the file played last (a growing one): each ends with its own messages.
  ASSERT_TRUE(waitUntil([&] { return !player.seekableTimeRanges().empty(); }, 10s));
  for (int n = 0; n < 500; ++n) {
    const double target = 2.0 + (n % 25);
    player.seek(target, true);
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() != target; }, 10s)) << "skip " << n;
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_LE(live.count(), atStart + 10);
}

// A sink without a volume of its own (this one, or a bare ALSA device) gets
// its software volume from the player; every element a played item made is
// released with it, that volume included.
TEST_F(GstMediaPlayerTest, everyElementOfAFinishedItemIsReleasedAndTheVolumeStillApplies) {
  GstMediaPlayer starter(kSilentSink);  // starts GStreamer, so its types are there to watch
  ElementCensus census;
  {
    GstMediaPlayer player(kSilentSink);
    player.setVolume(0.25F);
    player.play();
    for (int n = 0; n < 3; ++n) {
      player.replaceCurrentItem(MediaPlayer::Item::stream(mp3Path()));
      ASSERT_TRUE(waitUntil([&] { return ready(player) && player.currentTime() > 0.1; }, 15s)) << "item " << n;
      EXPECT_EQ(census.doubles("GstVolume", "volume"), std::vector<double>{0.25}) << "item " << n;
    }
    player.setVolume(0.5F);
    EXPECT_EQ(census.doubles("GstVolume", "volume"), std::vector<double>{0.5});
  }
  std::vector<std::string> alive;
  EXPECT_TRUE(waitUntil([&] { return (alive = census.alive()).empty(); }, 5s))
      << alive.size() << " elements outlived their player: " << testing::PrintToString(alive);
}

TEST_F(GstMediaPlayerTest, httpRadioStreamPlays) {
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3Path()), TestMedia::kBitRate);
  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::stream(radio.streamUrl()));
  player.play();
  EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 1.5; }, 15s)) << player.currentTime();
}

TEST_F(GstMediaPlayerTest, liveHlsHasASlidingSeekableWindowAndNoDuration) {
  platform::testing::LoopbackHlsServer hls(hlsDir(), 15);
  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::stream(hls.playlistUrl()));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return !player.seekableTimeRanges().empty() && player.currentTime() > 0.5; }, 20s));
  EXPECT_FALSE(player.duration().has_value());
  const auto window = player.seekableTimeRanges().back();
  EXPECT_GT(window.end - window.start, 20.0);

  const double before = player.currentTime();
  const double back = std::max(window.start, before - 15.0);
  player.seek(back, true);
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > back + 0.2; }, 20s));
  EXPECT_LT(player.currentTime(), before - 5.0);
  player.seek(player.currentTime() + 15.0, true);
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > back + 14.0; }, 20s));
}

using platform::testing::CapturedLog;

TEST_F(GstMediaPlayerTest, failureKeepsGStreamersTextForTheOwnerAndTheLog) {
  CapturedLog log("driftdial.platform.media");
  GstMediaPlayer player(kSilentSink);
  int failures = 0;
  player.onStatusChange = [&] { failures += player.status() == MediaPlayer::Status::Failed ? 1 : 0; };
  player.replaceCurrentItem(MediaPlayer::Item::stream(scratch("absent.mp3")));
  ASSERT_TRUE(waitUntil([&] { return !player.errorText().empty(); }, 10s));
  EXPECT_EQ(player.status(), MediaPlayer::Status::Failed);
  EXPECT_GE(failures, 1);
  ASSERT_FALSE(log.lines().isEmpty());
  EXPECT_TRUE(log.lines().first().contains(QString::fromStdString(player.errorText())))
      << log.lines().first().toStdString();
  EXPECT_TRUE(log.lines().first().contains(QStringLiteral("absent.mp3")));

  player.replaceCurrentItem(MediaPlayer::Item::stream(mp3Path()));
  EXPECT_TRUE(player.errorText().empty());  // the next item starts clean
}

// A sound output that cannot open (here: a sound server that is not there)
// fails the item through the error path; the player stops claiming to play.
TEST_F(GstMediaPlayerTest, aSoundOutputThatCannotOpenFailsTheItemAndStopsThePlay) {
  const std::string noServer = "pulsesink server=unix:" + scratch("no-sound-server");
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  for (const bool growing : {false, true}) {
    SCOPED_TRACE(growing ? "growing file" : "file");
    GstMediaPlayer player(noServer);
    int failures = 0;
    player.onStatusChange = [&] { failures += player.status() == MediaPlayer::Status::Failed ? 1 : 0; };
    player.replaceCurrentItem(growing ? MediaPlayer::Item::growingFile(mp3Path(), index)
                                      : MediaPlayer::Item::stream(mp3Path()));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return !player.errorText().empty(); }, 10s));
    EXPECT_EQ(player.status(), MediaPlayer::Status::Failed);
    EXPECT_GE(failures, 1);
    EXPECT_EQ(player.rate(), 0.0);
  }
}

using platform::testing::SoundServer;

// One play, one stream on the sound server: the sink's formats are not probed
// with a stream of their own before the one that plays.
TEST_F(GstMediaPlayerTest, aPlayMakesOneStreamOnTheSoundServer) {
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  SoundServer server(QString::fromStdString(scratch("sound-server")));
  ASSERT_TRUE(server.up());
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  for (const bool growing : {false, true}) {
    SCOPED_TRACE(growing ? "growing file" : "file");
    const qsizetype before = server.events().count(QStringLiteral("'new' on sink-input"));
    GstMediaPlayer player("pulsesink server=" + server.address().toStdString());
    bool heardAudio = false;
    player.onFirstAudio = [&](auto) { heardAudio = true; };
    player.replaceCurrentItem(growing ? MediaPlayer::Item::growingFile(mp3Path(), index)
                                      : MediaPlayer::Item::stream(mp3Path()));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return heardAudio; }, 20s));
    // The stream that plays; the server reports every stream made before it ahead of its end.
    const auto streams = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    ASSERT_TRUE(streams && !streams->trimmed().isEmpty());
    const QString playing = streams->trimmed().section(QLatin1Char('\t'), 0, 0);
    player.replaceCurrentItem(std::nullopt);
    const QString ended = QStringLiteral("'remove' on sink-input #") + playing + QLatin1Char('\n');
    ASSERT_TRUE(waitUntil([&] { return server.events().contains(ended); }, 20s)) << server.events().toStdString();
    EXPECT_EQ(server.events().count(QStringLiteral("'new' on sink-input")) - before, 1)
        << server.events().toStdString();
  }
}

// The test's sound server as the desktop's own for the test's span: the
// device listing and the default output reach it through PULSE_SERVER.
class DesktopSoundServer {
 public:
  explicit DesktopSoundServer(SoundServer& server) : server_(server), saved_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", server.address().toUtf8());
    server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("test_null")});
  }
  ~DesktopSoundServer() {
    if (saved_.isNull()) {
      qunsetenv("PULSE_SERVER");
    } else {
      qputenv("PULSE_SERVER", saved_);
    }
  }

  // Loads a null sink named `name` and answers its module, and the sink as the output menu describes it.
  std::pair<QString, std::string> addOutput(const QString& name) {
    const auto module = server_.pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name});
    if (!module) return {};
    for (const auto& output : platform::audioOutputDevices()) {
      if (output.sinkDescription.find("device=\"" + name.toStdString() + "\"") != std::string::npos)
        return {module->trimmed(), output.sinkDescription};
    }
    return {module->trimmed(), {}};
  }
  // The sink each stream on the server plays to, by name.
  QStringList streamSinks() {
    QStringList out;
    for (const auto& stream : streams()) out << stream.sink;
    return out;
  }
  struct Stream {
    QString id;
    QString sink;
  };
  std::vector<Stream> streams() {
    QMap<QString, QString> names;
    const auto sinks = server_.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    for (const QString& line : sinks.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      names.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1, 1));
    std::vector<Stream> out;
    const auto inputs = server_.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    for (const QString& line : inputs.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      out.push_back({line.section(QLatin1Char('\t'), 0, 0),
                     names.value(line.section(QLatin1Char('\t'), 1, 1), QStringLiteral("?"))});
    return out;
  }

 private:
  SoundServer& server_;
  QByteArray saved_;
};

// A chosen output that is gone by the time of a play (a headset unplugged
// while paused): the item plays on the default output instead of failing,
// and the owner is told once which output was lost.
TEST_F(GstMediaPlayerTest, aChosenOutputGoneBeforeThePlayPlaysOnTheDefaultOne) {
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  SoundServer server(QString::fromStdString(scratch("sound-server-gone")));
  ASSERT_TRUE(server.up());
  DesktopSoundServer desktop(server);
  const auto [module, headset] = desktop.addOutput(QStringLiteral("headset"));
  ASSERT_FALSE(headset.empty()) << "the headset is not listed";
  ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module}));
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  for (const bool growing : {false, true}) {
    SCOPED_TRACE(growing ? "growing file" : "file");
    GstMediaPlayer player(headset);
    std::vector<std::string> lost;
    player.onOutputLost = [&](const std::string& sink) { lost.push_back(sink); };
    bool heardAudio = false;
    player.onFirstAudio = [&](auto) { heardAudio = true; };
    player.replaceCurrentItem(growing ? MediaPlayer::Item::growingFile(mp3Path(), index)
                                      : MediaPlayer::Item::stream(mp3Path()));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return heardAudio || player.status() == MediaPlayer::Status::Failed; }, 20s));
    EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
    EXPECT_EQ(player.rate(), 1.0);
    EXPECT_EQ(lost, std::vector{headset});
    EXPECT_EQ(desktop.streamSinks(), QStringList{QStringLiteral("test_null")});
    player.replaceCurrentItem(std::nullopt);
  }
}

// A chosen output that goes while it plays: the sound server moves the stream
// to its default output, and the player goes on there, telling its owner once.
// Where the sound goes when the output comes back is the server's to say. A
// plain server leaves the play on the default: the stream there is a new one,
// not the one the listener's mixer moved (the server would move that one back
// to where they put it). A desktop's server, with the restore modules, keeps
// the last output a mixer put the application's streams on and moves even a
// new stream there when that output returns, and starts the next one there
// too. Either way the player tells where its sound plays, as the output menu
// describes outputs.
TEST_F(GstMediaPlayerTest, aChosenOutputThatGoesWhilePlayingLeavesThePlayOnTheDefaultOneAndTellsWhereItPlays) {
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  struct Server {
    const char* name;
    QStringList modules;
  };
  const Server servers[] = {
      {"plain sound server", {}},
      {"desktop sound server",
       {QStringLiteral("module-device-restore"), QStringLiteral("module-stream-restore"),
        QStringLiteral("module-card-restore")}},
  };
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  for (const Server& config : servers) {
    for (const bool growing : {false, true}) {
      SCOPED_TRACE(std::string(config.name) + (growing ? ", growing file" : ", file"));
      const std::string folder =
          std::string("sound-server-going-") + (growing ? "g" : "f") + std::to_string(config.modules.size());
      SoundServer server(QString::fromStdString(scratch(folder.c_str())));
      ASSERT_TRUE(server.up());
      for (const QString& module : config.modules) ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), module}));
      DesktopSoundServer desktop(server);
      const std::string defaultOutput = platform::describeOutput("pulsesink", "test_null");
      const auto [module, headset] = desktop.addOutput(QStringLiteral("headset"));
      ASSERT_FALSE(headset.empty()) << "the headset is not listed";
      GstMediaPlayer player(headset);
      std::vector<std::string> lost;
      player.onOutputLost = [&](const std::string& sink) { lost.push_back(sink); };
      bool heardAudio = false;
      player.onFirstAudio = [&](auto) { heardAudio = true; };
      const auto item =
          growing ? MediaPlayer::Item::growingFile(mp3Path(), index) : MediaPlayer::Item::stream(mp3Path());
      player.replaceCurrentItem(item);
      player.play();
      ASSERT_TRUE(waitUntil([&] { return heardAudio; }, 20s));
      ASSERT_TRUE(waitUntil([&] { return desktop.streamSinks() == QStringList{QStringLiteral("headset")}; }, 20s))
          << desktop.streamSinks().join(u',').toStdString();
      // What the player tells is where the server plays it (asked again until the news arrives).
      const auto tellsWhereItPlays = [&](const MediaPlayer& which, std::size_t stream) {
        std::string truth;
        const bool told = waitUntil(
            [&] {
              const auto streams = desktop.streams();
              truth = streams.size() > stream
                          ? platform::describeOutput("pulsesink", streams[stream].sink.toStdString())
                          : std::string("no stream");
              return which.playingOn() == truth;
            },
            20s);
        EXPECT_TRUE(told) << "tells " << which.playingOn() << ", plays on " << truth;
        return truth;
      };
      EXPECT_EQ(tellsWhereItPlays(player, 0), headset);
      const QString stream = desktop.streams().front().id;
      // The listener's mixer moves it away and back.
      for (const char* sink : {"test_null", "headset"})
        ASSERT_TRUE(server.pactl({QStringLiteral("move-sink-input"), stream, QString::fromLatin1(sink)}));
      EXPECT_TRUE(lost.empty());

      ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module}));
      ASSERT_TRUE(waitUntil([&] { return !lost.empty(); }, 20s));
      EXPECT_EQ(lost, std::vector{headset});
      EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
      EXPECT_EQ(player.rate(), 1.0);
      const auto playsOn = [&] {
        const double before = player.currentTime();
        return waitUntil([&] { return player.currentTime() > before + 1.0; }, 20s);
      };
      EXPECT_TRUE(playsOn()) << "the play goes on";
      EXPECT_EQ(desktop.streamSinks(), QStringList{QStringLiteral("test_null")});
      EXPECT_EQ(tellsWhereItPlays(player, 0), defaultOutput);

      const auto [returned, sameHeadset] = desktop.addOutput(QStringLiteral("headset"));
      ASSERT_EQ(sameHeadset, headset) << "the headset is not listed again";
      EXPECT_TRUE(playsOn()) << "the play goes on";
      if (config.modules.isEmpty()) {
        EXPECT_EQ(desktop.streamSinks(), QStringList{QStringLiteral("test_null")})
            << "taken back to the returned output";
      }
      const std::string whereNow = tellsWhereItPlays(player, 0);
      EXPECT_EQ(lost, std::vector{headset});

      // The next channel's player, made for the default output.
      GstMediaPlayer next{std::string()};
      next.replaceCurrentItem(item);
      player.replaceCurrentItem(std::nullopt);
      next.play();
      const std::string nextPlaysOn = tellsWhereItPlays(next, 0);
      if (config.modules.isEmpty()) {
        EXPECT_EQ(nextPlaysOn, defaultOutput);
      }
      std::printf("[ outputs  ] %s: the rebuilt stream plays on %s once the headset is back, the next one on %s\n",
                  config.name, whereNow.c_str(), nextPlaysOn.c_str());
      next.replaceCurrentItem(std::nullopt);
      ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), returned}));
    }
  }
}

// The listener moves the stream to another output with a mixer while the
// chosen one is still there: that is no loss. The play goes on where they put
// it, on the same stream, and the owner is told nothing.
TEST_F(GstMediaPlayerTest, aMixerMoveToAnotherOutputIsNotALoss) {
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  SoundServer server(QString::fromStdString(scratch("sound-server-mixer")));
  ASSERT_TRUE(server.up());
  DesktopSoundServer desktop(server);
  const auto [headsetModule, headset] = desktop.addOutput(QStringLiteral("headset"));
  const auto [speakersModule, speakers] = desktop.addOutput(QStringLiteral("speakers"));
  ASSERT_FALSE(headset.empty() || speakers.empty()) << "the outputs are not listed";
  GstMediaPlayer player(headset);
  std::vector<std::string> lost;
  player.onOutputLost = [&](const std::string& sink) { lost.push_back(sink); };
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(mp3Path(), indexOf(TestMedia::readFile(mp3Path()))));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return desktop.streamSinks() == QStringList{QStringLiteral("headset")}; }, 20s))
      << desktop.streamSinks().join(u',').toStdString();
  const QString stream = desktop.streams().front().id;

  ASSERT_TRUE(server.pactl({QStringLiteral("move-sink-input"), stream, QStringLiteral("speakers")}));
  const double before = player.currentTime();
  ASSERT_TRUE(waitUntil([&] { return player.currentTime() > before + 1.0; }, 20s)) << "the play goes on";
  ASSERT_EQ(desktop.streams().size(), 1u);
  EXPECT_EQ(desktop.streams().front().id, stream) << "rebuilt";
  EXPECT_EQ(desktop.streamSinks(), QStringList{QStringLiteral("speakers")});
  EXPECT_TRUE(lost.empty());
  EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
  player.replaceCurrentItem(std::nullopt);
}

// The listener picks an output that went away after the menu listed it (a
// headset unplugged meanwhile): the recording plays on the default output
// from where it was, playing or paused as before, and the owner is told once.
TEST_F(GstMediaPlayerTest, aMoveToAnOutputThatIsGoneKeepsThePlaceOnTheDefaultOne) {
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  const auto index = indexOf(TestMedia::readFile(mp3Path()));
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    SoundServer server(QString::fromStdString(scratch(paused ? "sound-server-move-p" : "sound-server-move")));
    ASSERT_TRUE(server.up());
    DesktopSoundServer desktop(server);
    const auto [module, headset] = desktop.addOutput(QStringLiteral("headset"));
    ASSERT_FALSE(headset.empty()) << "the headset is not listed";
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module}));
    GstMediaPlayer player{std::string()};
    std::vector<std::string> lost;
    player.onOutputLost = [&](const std::string& sink) { lost.push_back(sink); };
    player.replaceCurrentItem(MediaPlayer::Item::growingFile(mp3Path(), index));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 3.0; }, 20s)) << player.errorText();
    if (paused) player.pause();
    const double at = player.currentTime();

    player.setAudioOutput(headset);
    EXPECT_EQ(player.rate(), paused ? 0.0 : 1.0);
    EXPECT_NEAR(player.currentTime(), at, 0.05);
    // Paused, nothing opens an output yet: the loss shows once it plays.
    if (paused) player.play();
    ASSERT_TRUE(waitUntil([&] { return !lost.empty(); }, 20s));
    EXPECT_EQ(lost, std::vector{headset});
    EXPECT_NE(player.status(), MediaPlayer::Status::Failed) << player.errorText();
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() > at + 1.0; }, 20s)) << "plays on from " << at;
    EXPECT_LT(player.currentTime(), at + 10.0) << "from where it was, not from further on";
    EXPECT_EQ(desktop.streamSinks(), QStringList{QStringLiteral("test_null")});
    player.replaceCurrentItem(std::nullopt);
  }
}

// Without the writer's index a growing file could not be sought in: it is refused at once.
TEST_F(GstMediaPlayerTest, aGrowingFileWithoutItsIndexIsRefused) {
  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::growingFile(mp3Path(), nullptr));
  EXPECT_EQ(player.status(), MediaPlayer::Status::Failed);
  EXPECT_FALSE(player.errorText().empty());
}

TEST_F(GstMediaPlayerTest, aStreamThatEndsIsNotedOnceAndLogged) {
  const std::string shortMp3 = scratch("short.mp3");
  ASSERT_TRUE(TestMedia::makeMp3(shortMp3, 1.0));
  CapturedLog log("driftdial.platform.media");
  GstMediaPlayer player(kSilentSink);
  player.replaceCurrentItem(MediaPlayer::Item::stream(shortMp3));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.reachedEnd(); }, 10s));
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_NE(player.status(), MediaPlayer::Status::Failed);

  player.replaceCurrentItem(MediaPlayer::Item::stream(shortMp3));
  EXPECT_FALSE(player.reachedEnd());  // the next item starts afresh
}

TEST_F(GstMediaPlayerTest, errorFromAReplacedItemDoesNotReachTheNewOne) {
  GstMediaPlayer player(kSilentSink);
  // A missing file fails at once and leaves its error message queued for the main thread.
  player.replaceCurrentItem(MediaPlayer::Item::stream(scratch("missing.mp3")));
  EXPECT_EQ(player.status(), MediaPlayer::Status::Failed);
  int failures = 0;
  player.onStatusChange = [&] { failures += player.status() == MediaPlayer::Status::Failed ? 1 : 0; };
  player.replaceCurrentItem(MediaPlayer::Item::stream(mp3Path()));
  ASSERT_TRUE(waitUntil([&] { return ready(player); }, 10s));
  // Queued calls run in order and the old pipeline's came before the new one's first:
  // by now they have run. Deliver whatever else is queued as well.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(ready(player));
}

}  // namespace
