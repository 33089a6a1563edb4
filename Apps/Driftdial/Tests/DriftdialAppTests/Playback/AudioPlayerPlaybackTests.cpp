#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <QTimer>

#include "TestChannels.hpp"
#include "Driftdial/Playback/AudioPlayer.hpp"
#include "Services/CapturedOutput.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/GstMediaPlayer.hpp"
#include "Platform/MediaPlayer/RecordingIndex.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHlsServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace audio_player_playback_tests {

using namespace std::chrono_literals;
using driftdial::AudioPlayer;
using driftdial::Channel;
using driftdial::Country;
using platform::testing::TestMedia;
using platform::testing::waitUntil;

namespace {

constexpr double kBytesPerSecond = TestMedia::kBitRate / 8.0;
using driftdial::testing::kSweden;

// AudioPlayer with real GStreamer players on a silent, clock-synced sink,
// playing test tones from loopback servers.
class AudioPlayerPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::ensureApplication();
    media_ = new QTemporaryDir();
    ASSERT_TRUE(TestMedia::makeMp3(path("tone.mp3"), 30.0));
    std::filesystem::create_directory(path("hls"));
    ASSERT_TRUE(TestMedia::makeHlsSegments(path("hls"), 90.0, 2));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static std::string path(const char* name) { return media_->filePath(QString::fromUtf8(name)).toStdString(); }

  AudioPlayerPlaybackTest() : defaults_(QString()) {
    AudioPlayer::Dependencies deps;
    deps.makePlayer = [this] {
      ++playersMade;
      auto player = std::make_unique<platform::GstMediaPlayer>(sink);
      player->onFirstAudio = [this](auto) { heardAudio = true; };
      return player;
    };
    deps.makeBuffer = [this] {
      return std::make_unique<driftdial::StreamBuffer>(bufferLimits, scratch_.path().toStdString());
    };
    deps.catalogue = [] { return std::vector<Country>{}; };
    deps.defaults = &defaults_;
    deps.http = &http_;
    deps.nowPlaying = &nowPlaying_;
    deps.remoteCommands = &commands_;
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.randomIndex = [](std::size_t) { return std::size_t{0}; };
    deps.bufferPollInterval = 500ms;  // catch-ups come quickly enough to watch
    player = std::make_unique<AudioPlayer>(std::move(deps));
  }

  double now() const { return player->player() ? player->player()->currentTime() : 0.0; }

  static QTemporaryDir* media_;
  platform::testing::ApplicationGuard app_;
  QTemporaryDir scratch_;
  platform::UserDefaults defaults_;
  platform::HttpClient http_;
  platform::NowPlayingCenter nowPlaying_;
  platform::RemoteCommandCenter commands_;

  driftdial::StreamBuffer::Limits bufferLimits;
  std::string sink = "fakesink sync=true";
  int playersMade = 0;
  bool heardAudio = false;
  std::unique_ptr<AudioPlayer> player;
};
QTemporaryDir* AudioPlayerPlaybackTest::media_ = nullptr;

Channel stream(const std::string& url, bool hls) { return Channel{"se_test", "Test", url, "national", hls, {}}; }

// Buffer files in `directory` (not counting one being rotated into), and those
// this process holds open after they were deleted.
struct BufferFiles {
  int onDisk = 0;
  int deletedButOpen = 0;
};
BufferFiles bufferFiles(const std::filesystem::path& directory) {
  BufferFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    files.onDisk +=
        entry.path().filename().string().starts_with("driftdial_buffer_") && entry.path().extension() == ".mp3" ? 1 : 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the directory's own descriptor, closed by now
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (target.find("driftdial_buffer_") != std::string::npos && target.ends_with(" (deleted)")) ++files.deletedButOpen;
  }
  return files;
}

TEST_F(AudioPlayerPlaybackTest, bufferedChannelPlaysPastWhereTheFirstOpenedFileEnded) {
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), TestMedia::kBitRate);
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->player() != nullptr; }, 5s));
  const double heldWhenOpened =
      static_cast<double>(std::filesystem::file_size(player->streamBuffer()->filePath())) / kBytesPerSecond;
  ASSERT_TRUE(waitUntil([&] { return heardAudio; }, 10s));
  EXPECT_TRUE(waitUntil([&] { return now() > heldWhenOpened + 3.0; }, 15s))
      << "held " << heldWhenOpened << " s, at " << now();
  EXPECT_EQ(playersMade, 1);  // followed the file: never re-opened
  EXPECT_TRUE(player->player()->followsGrowingFile());
}

TEST_F(AudioPlayerPlaybackTest, bufferedChannelPlaysOnAcrossTheBuffersCutBack) {
  // Cut back to the newest 3 s once more than 6 s were recorded.
  bufferLimits = {static_cast<std::int64_t>(3 * kBytesPerSecond), static_cast<std::int64_t>(6 * kBytesPerSecond),
                  65'536};
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), TestMedia::kBitRate);
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return player->streamBuffer()->bytesWritten() > 5 * kBytesPerSecond; }, 15s));
  ASSERT_TRUE(waitUntil([&] { return player->streamBuffer()->bytesWritten() < 4 * kBytesPerSecond; }, 5s));
  EXPECT_TRUE(waitUntil([&] { return now() > 8.5; }, 15s)) << now();
  EXPECT_EQ(playersMade, 1);
  EXPECT_TRUE(player->player()->followsGrowingFile());
}

TEST_F(AudioPlayerPlaybackTest, bufferedChannelFilledFasterThanItPlaysKeepsSoundingThroughRotations) {
  // The stream arrives at eight times its bit rate, so the buffer is cut back
  // (to its newest 3 s, past 6 s) again and again behind the listener's back.
  bufferLimits = {static_cast<std::int64_t>(3 * kBytesPerSecond), static_cast<std::int64_t>(6 * kBytesPerSecond),
                  65'536};
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), 8 * TestMedia::kBitRate);
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heardAudio; }, 10s));

  // Silence at a synced sink is a position that stands still.
  const auto listenUntil = std::chrono::steady_clock::now() + 8s;
  auto lastMove = std::chrono::steady_clock::now();
  auto longestSilence = std::chrono::steady_clock::duration::zero();
  double last = now();
  int mostOnDisk = 0;
  int mostDeletedButOpen = 0;
  waitUntil(
      [&] {
        const auto at = std::chrono::steady_clock::now();
        if (now() != last) {
          last = now();
          lastMove = at;
        }
        longestSilence = std::max(longestSilence, at - lastMove);
        const BufferFiles files = bufferFiles(scratch_.path().toStdString());
        mostOnDisk = std::max(mostOnDisk, files.onDisk);
        mostDeletedButOpen = std::max(mostDeletedButOpen, files.deletedButOpen);
        return at >= listenUntil;
      },
      10s);
  EXPECT_LT(longestSilence, 500ms) << std::chrono::duration<double>(longestSilence).count() << " s";
  EXPECT_GT(player->streamBuffer()->bytesWritten(), 0);
  EXPECT_EQ(mostOnDisk, 1);
  // A moment after a rotation the old file may still be open; it must not stay so.
  EXPECT_TRUE(waitUntil([&] { return bufferFiles(scratch_.path().toStdString()).deletedButOpen == 0; }, 1s))
      << "most deleted buffer files held open at once: " << mostDeletedButOpen;
}

TEST_F(AudioPlayerPlaybackTest, bufferedChannelSkipsForwardAndBackInsideTheBuffer) {
  // Radio servers send a burst on connect: here 25 s, so the buffer has room to skip at once.
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), TestMedia::kBitRate,
                                               static_cast<std::size_t>(25 * kBytesPerSecond));
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!player->player() || !heardAudio) return false;
        const auto ranges = player->player()->seekableTimeRanges();
        return !ranges.empty() && ranges.back().end > 20.0;
      },
      10s));
  const double start = now();
  player->skip(15);
  ASSERT_TRUE(waitUntil([&] { return now() >= start + 15.0; }, 10s)) << now();
  EXPECT_TRUE(waitUntil([&] { return now() > start + 15.3; }, 10s)) << "plays on after the skip";
  const double forward = now();
  player->skip(-15);
  ASSERT_TRUE(waitUntil([&] { return now() < forward - 10.0; }, 10s)) << now();
  EXPECT_TRUE(waitUntil([&] { return now() > forward - 14.7; }, 10s)) << "plays on after the skip back";
}

// A listener paused long enough for the buffer to be cut back twice past the
// paused position: the sound and the position carry on from the oldest kept
// second on resume, and skips back and forward land inside the kept window.
TEST_F(AudioPlayerPlaybackTest, bufferedChannelPausedPastTwoCutBacksPlaysOnAndSkipsAfterwards) {
  // Cut back to the newest 3 s once more than 6 s were recorded; the stream
  // arrives at twice its bit rate, so the window runs away from a pause.
  bufferLimits = {static_cast<std::int64_t>(3 * kBytesPerSecond), static_cast<std::int64_t>(6 * kBytesPerSecond),
                  65'536};
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), 2 * TestMedia::kBitRate);
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heardAudio && now() > 0.5; }, 10s));
  player->pause();
  const double pausedAt = now();
  const auto index = player->streamBuffer()->index();
  const auto keptFrom = [&] { return index->timeRange() ? index->timeRange()->first : 0.0; };
  ASSERT_TRUE(waitUntil([&] { return index->cutBacks() >= 2 && keptFrom() > pausedAt + 2.0; }, 30s))
      << index->cutBacks() << " cut-backs, kept from " << keptFrom() << ", paused at " << pausedAt;

  // Sound at a synced sink is a position that moves; it moves from inside the window.
  const auto playsOnFrom = [&](double from) {
    return waitUntil([&] { return now() >= from && now() > from + 1.0; }, 15s);
  };
  const double oldestOnResume = keptFrom();
  player->resume();
  EXPECT_TRUE(playsOnFrom(oldestOnResume)) << "at " << now() << ", kept from " << oldestOnResume;
  for (const double by : {-15.0, 15.0, -15.0}) {
    const double before = now();
    player->skip(by);
    const auto window = player->player()->seekableTimeRanges();
    ASSERT_EQ(window.size(), 1u);
    const double landing = std::clamp(before + by, window[0].start, window[0].end);
    EXPECT_TRUE(playsOnFrom(landing - 0.5))
        << "skip by " << by << " from " << before << " to " << landing << ", at " << now();
  }
  EXPECT_EQ(playersMade, 1);
  EXPECT_TRUE(player->player()->followsGrowingFile());
  EXPECT_NE(player->player()->status(), platform::MediaPlayer::Status::Failed) << player->player()->errorText();
}

TEST_F(AudioPlayerPlaybackTest, hlsChannelSkipsBackAndForwardInsideTheLiveWindow) {
  platform::testing::LoopbackHlsServer hls(path("hls"), 15);
  player->play(stream(hls.playlistUrl(), true), kSweden);
  ASSERT_TRUE(
      waitUntil([&] { return heardAudio && now() > 0 && !player->player()->seekableTimeRanges().empty(); }, 15s));
  const double live = now();
  ASSERT_GT(live - player->player()->seekableTimeRanges().back().start, 15.0);
  player->skip(-15);
  ASSERT_TRUE(waitUntil([&] { return now() < live - 10.0; }, 10s)) << now();
  const double back = now();
  EXPECT_TRUE(waitUntil([&] { return now() > back + 0.3; }, 10s)) << "plays on after the skip back";
  player->skip(15);
  EXPECT_TRUE(waitUntil([&] { return now() > back + 13.0; }, 10s)) << now();
}

// A sender slower than the sound card (10 %, so that what a few hundred ppm do
// in an hour happens within seconds), heard through a sound server of the
// test's own: playback keeps a margin behind the newest data, so the only
// silences are the buffering pauses the player announces, each about the
// margin long, and the sound goes on after them. (Without the margin the
// sound broke up and then stopped for good while the player said it played.)
TEST_F(AudioPlayerPlaybackTest, aSenderSlowerThanTheSoundCardCostsOnlyShortAnnouncedPauses) {
  using platform::testing::SoundServer;
  using Clock = std::chrono::steady_clock;
  using State = platform::NowPlayingCenter::PlaybackState;
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  SoundServer server(scratch_.filePath(QStringLiteral("sound-server")));
  ASSERT_TRUE(server.up());
  platform::testing::SilenceLog heard(SoundServer::monitorSource().toStdString(), server.address().toStdString());
  ASSERT_TRUE(heard.running());
  sink = "pulsesink server=" + server.address().toStdString();
  // Longer than the listening: a stream that wrapped to its start would be heard as a gap.
  const std::string mp3 = scratch_.filePath(QStringLiteral("long.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeMp3(mp3, 90.0));
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), 0.9 * TestMedia::kBitRate);

  struct Pause {
    Clock::time_point from;
    Clock::time_point to = Clock::time_point::max();
    State shown;  // to the desktop while it lasted
  };
  std::vector<Pause> pauses;
  player->onStateChange = [&] {
    const bool open = !pauses.empty() && pauses.back().to == Clock::time_point::max();
    if (player->isBuffering() && !open)
      pauses.push_back({Clock::now(), Clock::time_point::max(), nowPlaying_.playbackState()});
    if (!player->isBuffering() && open) pauses.back().to = Clock::now();
  };
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heard.heardSound(); }, 10s));
  // 35 s of the stream (long past the first pause), ending a while after any pause.
  const auto listened = [&] { return now() > 35.0 && (pauses.empty() || pauses.back().to < Clock::now() - 3s); };
  ASSERT_TRUE(waitUntil(listened, 120s)) << pauses.size() << " pauses, at " << now();
  EXPECT_FALSE(pauses.empty()) << "the sender never ran dry";
  EXPECT_EQ(nowPlaying_.playbackState(), State::Playing);
  EXPECT_LT(Clock::now() - heard.lastSound(), 1s) << "the sound goes on";

  const auto announced = [&](const platform::testing::SilenceLog::Silence& silence) {
    return std::any_of(pauses.begin(), pauses.end(), [&](const Pause& pause) {
      const auto heardUntil = pause.to == Clock::time_point::max() ? pause.to : pause.to + 500ms;  // heard late
      return silence.from < heardUntil && pause.from < silence.to;
    });
  };
  for (const Pause& pause : pauses) {
    EXPECT_EQ(pause.shown, State::Paused);
    // The margin at 90 % of the sound card's pace, and room for a busy machine.
    EXPECT_LT(pause.to - pause.from, 5s);
  }
  double unannounced = 0;
  for (const auto& silence : heard.silences()) {
    if (!announced(silence)) unannounced += silence.seconds();
  }
  // A busy machine may drop the odd moment; the fault silenced tens of seconds.
  EXPECT_LT(unannounced, 1.0);
}

// Real pipelines that cannot play: the player fails, says so in one console
// line, and the desktop hears "stopped", not "playing" silence.
TEST_F(AudioPlayerPlaybackTest, aDeadStreamOrAFailingSoundOutputLeavesThePlayerFailedWithOneConsoleLine) {
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(path("tone.mp3")), TestMedia::kBitRate);
  // Far too little to play, though a byte is never long in coming.
  platform::testing::LoopbackRadioServer trickle(TestMedia::readFile(path("tone.mp3")), TestMedia::kBitRate / 10.0);
  bufferLimits.trickleWindow = 1500ms;
  // A sink that cannot open its output: a file under a regular file.
  const std::string notAFolder = scratch_.filePath(QStringLiteral("not-a-folder")).toStdString();
  std::ofstream(notAFolder) << "x";
  struct Case {
    const char* name;
    std::string url;
    bool hls;
    std::string sink;
  };
  const Case cases[] = {
      {"HLS on a closed port", "http://127.0.0.1:1/live.m3u8", true, "fakesink sync=true"},
      {"buffered stream on a closed port", "http://127.0.0.1:1/live.mp3", false, "fakesink sync=true"},
      {"sound output that cannot open", radio.streamUrl(), false, "filesink location=" + notAFolder + "/out"},
      {"stream that trickles", trickle.streamUrl(), false, "fakesink sync=true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink = c.sink;
    driftdial::testing::CapturedOutput output;
    player->play(stream(c.url, c.hls), kSweden);
    ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }, 30s));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(nowPlaying_.playbackState(), platform::NowPlayingCenter::PlaybackState::Stopped);
    // Later messages of the torn-down pipeline must not add lines.
    waitUntil([] { return false; }, 500ms);  // room for late reports
    const std::string console = output.finish();
    std::size_t lines = 0;
    for (char ch : console) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 1u) << console;
    EXPECT_NE(console.find("cannot be played"), std::string::npos) << console;
  }
}

}  // namespace
}  // namespace audio_player_playback_tests
