#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackRadioServer.hpp"
#include "Platform/MediaPlayer/Testing/SoundMonitor.hpp"
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"
#include "Platform/MediaPlayer/Testing/TestMedia.hpp"
#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"
#include "Platform/Testing/GLibWarnings.hpp"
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

  AudioPlayerPlaybackTest() : defaults_(QString()) { player = std::make_unique<AudioPlayer>(playerDependencies()); }

  // Whatever the test did, GStreamer (and GLib under it) had nothing to warn
  // of: not while it played, nor while its pipelines went with the player.
  void TearDown() override {
    player.reset();
    EXPECT_TRUE(glibWarnings_.lines().empty()) << ::testing::PrintToString(glibWarnings_.lines());
  }

  AudioPlayer::Dependencies playerDependencies() {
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
    return deps;
  }

  double now() const { return player->player() ? player->player()->currentTime() : 0.0; }

  // A buffering wait the player announced, as the listener met it.
  struct Wait {
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point to = std::chrono::steady_clock::time_point::max();
    platform::NowPlayingCenter::PlaybackState shown;  // to the desktop while it lasted
    double at = 0;                                    // the position it waited at
    bool open() const { return to == std::chrono::steady_clock::time_point::max(); }
  };
  // A wait for the stream once the sound has started (not the start's wait for its first sound).
  bool waitsForTheStream() const { return player->isBuffering() && player->sounds(); }
  // Notes every wait for the stream into `waits` as it begins and ends.
  void recordWaits(std::vector<Wait>& waits) {
    player->onStateChange = [this, &waits] {
      const bool open = !waits.empty() && waits.back().open();
      if (waitsForTheStream() && !open)
        waits.push_back({std::chrono::steady_clock::now(), std::chrono::steady_clock::time_point::max(),
                         nowPlaying_.playbackState(), now()});
      if (!waitsForTheStream() && open) waits.back().to = std::chrono::steady_clock::now();
    };
  }
  // Until `until` or a failure, hands each recorded wait to `afterWait` once it has ended (under
  // the wait's trace); returns how many it handed.
  std::size_t checkEachWait(const std::vector<Wait>& waits, std::chrono::steady_clock::time_point until,
                            const std::function<void(const Wait&)>& afterWait) {
    using Clock = std::chrono::steady_clock;
    std::size_t checked = 0;
    while (Clock::now() < until && !player->hasFailed()) {
      waitUntil(
          [&] {
            return (waits.size() > checked && !waits[checked].open()) || Clock::now() >= until || player->hasFailed();
          },
          120s);
      if (waits.size() <= checked || waits[checked].open()) continue;
      SCOPED_TRACE("after wait " + std::to_string(checked + 1));
      afterWait(waits[checked++]);
    }
    return checked;
  }
  // The seconds of silence heard outside every wait (a wait's end is heard up to 0.5 s late).
  static double unannouncedSilence(const std::vector<Wait>& waits, const platform::testing::SilenceLog& heard) {
    const auto announced = [&](const platform::testing::SilenceLog::Silence& silence) {
      return std::any_of(waits.begin(), waits.end(), [&](const Wait& wait) {
        const auto heardUntil = wait.open() ? wait.to : wait.to + 500ms;
        return silence.from < heardUntil && wait.from < silence.to;
      });
    };
    double seconds = 0;
    for (const auto& silence : heard.silences()) seconds += announced(silence) ? 0.0 : silence.seconds();
    return seconds;
  }

  // A sound server of the test's own, the player's sink playing to it, and what its monitor hears.
  struct Heard {
    explicit Heard(const QString& folder) : server(folder) {}
    platform::testing::SoundServer server;
    std::unique_ptr<platform::testing::SilenceLog> log;
  };
  // Null (the test failed) when the server or its monitor cannot start.
  std::unique_ptr<Heard> hearThroughASoundServer() {
    using platform::testing::SoundServer;
    auto heard = std::make_unique<Heard>(scratch_.filePath(QStringLiteral("sound-server")));
    if (!heard->server.up()) {
      ADD_FAILURE() << "the sound server did not start";
      return nullptr;
    }
    heard->log = std::make_unique<platform::testing::SilenceLog>(SoundServer::monitorSource().toStdString(),
                                                                 heard->server.address().toStdString());
    if (!heard->log->running()) {
      ADD_FAILURE() << "the sound server's monitor is not heard";
      return nullptr;
    }
    sink = "pulsesink server=" + heard->server.address().toStdString();
    return heard;
  }

  static QTemporaryDir* media_;
  platform::testing::ApplicationGuard app_;
  platform::testing::GLibWarnings glibWarnings_;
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
  const auto sound = hearThroughASoundServer();
  ASSERT_TRUE(sound);
  const platform::testing::SilenceLog& heard = *sound->log;
  // Longer than the listening: a stream that wrapped to its start would be heard as a gap.
  const std::string mp3 = scratch_.filePath(QStringLiteral("long.mp3")).toStdString();
  ASSERT_TRUE(TestMedia::makeMp3(mp3, 90.0));
  platform::testing::LoopbackRadioServer radio(TestMedia::readFile(mp3), 0.9 * TestMedia::kBitRate);

  std::vector<Wait> pauses;
  recordWaits(pauses);
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heard.heardSound(); }, 10s));
  // 35 s of the stream (long past the first pause), ending a while after any pause.
  const auto listened = [&] { return now() > 35.0 && (pauses.empty() || pauses.back().to < Clock::now() - 3s); };
  ASSERT_TRUE(waitUntil(listened, 120s)) << pauses.size() << " pauses, at " << now();
  EXPECT_FALSE(pauses.empty()) << "the sender never ran dry";
  EXPECT_EQ(nowPlaying_.playbackState(), State::Playing);
  EXPECT_LT(Clock::now() - heard.lastSound(), 1s) << "the sound goes on";

  for (const Wait& pause : pauses) {
    EXPECT_EQ(pause.shown, State::Paused);
    // The margin at 90 % of the sound card's pace, and room for a busy machine.
    EXPECT_LT(pause.to - pause.from, 5s);
  }
  // A busy machine may drop the odd moment; the fault silenced tens of seconds.
  EXPECT_LT(unannouncedSilence(pauses, heard), 1.0);
}

// A station that stops sending now and then, or sends slower than the sound
// card plays, heard through a sound server of the test's own. Every silence
// is a buffering wait the player announces; after each wait the position
// moves on from where it stopped, the sound flows, and the next shortfall is
// announced again (the position stays one the margin can judge by). A stall
// either ends with what the sender owes (catch-up) or goes on at its pace.
struct Sender {
  const char* name;
  double pace = 1.0;                   // share of the stream's bit rate
  std::chrono::milliseconds stall{0};  // every kStallEvery of sending
  bool catchUp = false;
  // The pipeline's position reads 0 from the first wait on (as a playbin's
  // did, now and then, after a pause on a busy machine), until it is re-opened.
  bool positionLost = false;
  // The stream's Ogg encoder (GStreamer's, with its properties), and its sample rate; MP3 when none.
  const char* oggCodec = nullptr;
  int oggRate = 48000;
  // Sends whole Ogg pages, each once all its bytes are due, as a server
  // relaying a live encoder's pages does: nothing goes between them.
  bool wholePages = false;
};
void PrintTo(const Sender& sender, std::ostream* out) { *out << sender.name; }

constexpr auto kStallEvery = 12s;

// Answers as `sender` sends: `frames` at its pace of `bytesPerSecond`, with its stalls.
void sendUnsteadily(platform::testing::LoopbackHttpServer::Connection& connection, const std::string& frames,
                    double bytesPerSecond, const std::string& contentType, const Sender& sender) {
  using Clock = std::chrono::steady_clock;
  if (!connection.write("HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n")) return;
  const double pacedBytesPerSecond = sender.pace * bytesPerSecond;
  const std::vector<std::size_t> pageEnds =
      sender.wholePages ? TestMedia::oggPageEnds(frames) : std::vector<std::size_t>{};
  // The bytes that may go by `due`: all of them, or those of the pages that ended by then.
  const auto sendable = [&](std::size_t due) {
    if (!sender.wholePages) return due;
    const auto after = std::upper_bound(pageEnds.begin(), pageEnds.end(), due);
    return after == pageEnds.begin() ? std::size_t{0} : *std::prev(after);
  };
  const auto start = Clock::now();
  auto lost = Clock::duration::zero();  // stalls not caught up
  std::size_t sent = 0;
  while (sent < frames.size()) {
    const auto now = Clock::now();
    const auto sending = now - start;
    if (sender.stall > 0ms && sending % (kStallEvery + sender.stall) >= kStallEvery) {
      const auto resume = now + (kStallEvery + sender.stall - sending % (kStallEvery + sender.stall));
      if (!connection.sleepUntil(resume)) return;
      if (!sender.catchUp) lost += sender.stall;
      continue;
    }
    const double due = std::chrono::duration<double>(sending - lost).count() * pacedBytesPerSecond;
    if (const auto owed = sendable(static_cast<std::size_t>(due)); owed > sent) {
      const std::size_t piece = std::min(owed, frames.size()) - sent;
      if (!connection.write(std::string_view(frames).substr(sent, piece))) return;
      sent += piece;
    }
    if (!connection.sleepUntil(Clock::now() + 20ms)) return;
  }
}

// The real player, whose position reads 0 once it plays again after its first
// pause, for the rest of its item.
class PositionLosingPlayer final : public platform::MediaPlayer {
 public:
  explicit PositionLosingPlayer(std::unique_ptr<platform::MediaPlayer> real) : real_(std::move(real)) {
    real_->onStatusChange = [this] {
      if (onStatusChange) onStatusChange();
    };
    real_->onFirstAudio = [this](auto at) {
      if (onFirstAudio) onFirstAudio(at);
    };
  }
  void replaceCurrentItem(std::optional<Item> item) override {
    lost_ = false;
    real_->replaceCurrentItem(std::move(item));
  }
  std::optional<Item> currentItem() const override { return real_->currentItem(); }
  void play() override {
    if (paused_ && !hasLost_) lost_ = hasLost_ = true;
    real_->play();
  }
  void pause() override {
    paused_ = true;
    real_->pause();
  }
  double rate() const override { return real_->rate(); }
  double currentTime() const override { return lost_ ? 0.0 : real_->currentTime(); }
  std::optional<double> duration() const override { return real_->duration(); }
  std::vector<TimeRange> seekableTimeRanges() const override { return real_->seekableTimeRanges(); }
  void seek(double seconds, bool exact) override { real_->seek(seconds, exact); }
  void setVolume(float volume) override { real_->setVolume(volume); }
  float volume() const override { return real_->volume(); }
  Status status() const override { return real_->status(); }
  std::string errorText() const override { return real_->errorText(); }
  bool followsGrowingFile() const override { return real_->followsGrowingFile(); }
  void setAudioOutput(const std::string& sink) override { real_->setAudioOutput(sink); }

 private:
  std::unique_ptr<platform::MediaPlayer> real_;
  bool paused_ = false;
  bool hasLost_ = false;
  bool lost_ = false;
};

class UnsteadySenderTest : public AudioPlayerPlaybackTest, public ::testing::WithParamInterface<Sender> {
 protected:
  UnsteadySenderTest() {
    if (!GetParam().positionLost) return;
    // The fixture's player, over players that lose their position.
    AudioPlayer::Dependencies deps = playerDependencies();
    deps.makePlayer = [this] {
      ++playersMade;
      auto real = std::make_unique<platform::GstMediaPlayer>(sink);
      real->onFirstAudio = [this](auto) { heardAudio = true; };
      return std::make_unique<PositionLosingPlayer>(std::move(real));
    };
    player = std::make_unique<AudioPlayer>(std::move(deps));
  }
};

TEST_P(UnsteadySenderTest, costsOnlyAnnouncedWaitsAfterWhichPlaybackMovesOn) {
  using platform::testing::SoundServer;
  using Clock = std::chrono::steady_clock;
  using State = platform::NowPlayingCenter::PlaybackState;
  const Sender sender = GetParam();
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  const auto sound = hearThroughASoundServer();
  ASSERT_TRUE(sound);
  const platform::testing::SilenceLog& heard = *sound->log;
  // Longer than the listening: a stream that wrapped to its start would be heard as a gap.
  constexpr int kFileSeconds = 150;
  const std::string file = scratch_.filePath(QStringLiteral("long")).toStdString();
  ASSERT_TRUE(sender.oggCodec ? TestMedia::makeSecondsOgg(file, kFileSeconds, sender.oggCodec, sender.oggRate)
                              : TestMedia::makeMp3(file, kFileSeconds));
  const std::string frames = TestMedia::readFile(file);
  // An Ogg stream's bit rate varies a little: sent at its average.
  const double streamBytesPerSecond =
      sender.oggCodec ? static_cast<double>(frames.size()) / kFileSeconds : kBytesPerSecond;
  const std::string contentType = sender.oggCodec ? "audio/ogg" : "audio/mpeg";
  platform::testing::LoopbackHttpServer station([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    sendUnsteadily(connection, frames, streamBytesPerSecond, contentType, sender);
  });

  std::vector<Wait> waits;
  recordWaits(waits);
  driftdial::testing::CapturedOutput output;
  player->play(stream(station.url(sender.oggCodec ? "/stream.ogg" : "/stream.mp3"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heard.heardSound(); }, 10s));
  // Four stalls' span: a stall shorter than the margin costs a wait only
  // while the margin is still to be built.
  const auto until = Clock::now() + 4 * (kStallEvery + sender.stall);
  const std::size_t checked = checkEachWait(waits, until, [&](const Wait& wait) {
    EXPECT_EQ(wait.shown, State::Paused);
    const double resumedAt = now();
    if (!sender.positionLost) {
      EXPECT_NEAR(resumedAt, wait.at, 0.5) << "plays on from where it waited";
    }
    EXPECT_TRUE(waitUntil([&] { return now() > resumedAt + 1.0 || player->isBuffering(); }, 10s))
        << "the position moves again: still at " << now() << " s";
    EXPECT_LT(Clock::now() - heard.lastSound(), 1s) << "the sound flows again";
  });
  EXPECT_FALSE(player->hasFailed());
  EXPECT_GE(checked, sender.positionLost ? 2u : 1u) << "the sender never ran dry, or the next wait was not announced";
  EXPECT_TRUE(player->isPlaying() || player->isBuffering());
  const std::string console = output.finish();
  EXPECT_EQ(console.find("stopped moving") != std::string::npos, sender.positionLost) << console;
  // A busy machine may drop the odd moment; the fault went silent for good.
  EXPECT_LT(unannouncedSilence(waits, heard), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, UnsteadySenderTest,
    ::testing::Values(Sender{"stall2s", 1.0, 2000ms, false}, Sender{"stall2sCatchingUp", 1.0, 2000ms, true},
                      Sender{"stall5s", 1.0, 5000ms, false}, Sender{"stall5sCatchingUp", 1.0, 5000ms, true},
                      Sender{"stall7s", 1.0, 7000ms, false}, Sender{"stall7sCatchingUp", 1.0, 7000ms, true},
                      Sender{"slow75", 0.75}, Sender{"slow90", 0.9},
                      Sender{"stall5sPositionLost", 1.0, 5000ms, false, true},
                      Sender{"slow80PositionLost", 0.8, 0ms, false, true},
                      // Ogg streams, at 95 % of real time and with a 7 s stall
                      Sender{"oggVorbis95Stall7s", 0.95, 7000ms, false, false, "vorbisenc"},
                      Sender{"oggOpus95Stall7s", 0.95, 7000ms, false, false, "opusenc"},
                      // At 44.1 kHz a FLAC frame (4608 samples) lasts longer than the margin's low water
                      Sender{"oggFlac95Stall7s", 0.95, 7000ms, false, false, "flacenc", 44100},
                      // FLAC outside the streamable subset, sent page by page: 0.74 s pages make a stall
                      // under 8 s of sound one of more than 8 s without a byte
                      Sender{"oggFlacLongPages95Stall7800ms", 0.95, 7800ms, false, false,
                             "flacenc blocksize=16384 streamable-subset=false", 44100, true}),
    [](const ::testing::TestParamInfo<Sender>& info) { return std::string(info.param.name); });

// A station whose stream has no time for the buffer to read (Speex in Ogg)
// stops sending for 7 s now and then, heard through a sound server of the
// test's own. Only a position that stands still tells that the recording ran
// dry: each stall is announced as a wait (the desktop sees Paused) within a
// few seconds of the sound stopping, and the sound comes back after it. (Left
// playing, the pipeline dropped all that came after the stall as late: silent
// for good, "Playing", its position moving on.)
TEST_F(AudioPlayerPlaybackTest, anUntimedStreamThatStallsIsAnnouncedAsAWaitAndSoundsAgainAfterIt) {
  using platform::testing::SoundServer;
  using Clock = std::chrono::steady_clock;
  using State = platform::NowPlayingCenter::PlaybackState;
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  const auto sound = hearThroughASoundServer();
  ASSERT_TRUE(sound);
  const platform::testing::SilenceLog& heard = *sound->log;
  constexpr int kFileSeconds = 120;  // longer than the listening: no wrap to its start
  const std::string file = scratch_.filePath(QStringLiteral("speex.ogg")).toStdString();
  ASSERT_TRUE(TestMedia::makeSecondsOgg(file, kFileSeconds, "speexenc"));
  const std::string frames = TestMedia::readFile(file);
  const Sender sender{"speexStall7s", 1.0, 7000ms};
  platform::testing::LoopbackHttpServer station([&](platform::testing::LoopbackHttpServer::Connection& connection) {
    sendUnsteadily(connection, frames, static_cast<double>(frames.size()) / kFileSeconds, "audio/ogg", sender);
  });

  std::vector<Wait> waits;
  recordWaits(waits);
  player->play(stream(station.url("/stream.ogg"), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heard.heardSound(); }, 10s));
  const auto soundFrom = Clock::now();
  EXPECT_FALSE(player->canSkip()) << "the stream has time";
  // Three stalls' span.
  const auto until = soundFrom + 3 * (kStallEvery + sender.stall);
  const std::size_t checked = checkEachWait(waits, until, [&](const Wait& wait) {
    EXPECT_EQ(wait.shown, State::Paused);
    EXPECT_TRUE(waitUntil([&] { return heard.lastSound() > wait.to; }, 5s)) << "the sound comes back";
    const double resumedAt = now();
    EXPECT_TRUE(waitUntil([&] { return now() > resumedAt + 1.0 || player->isBuffering(); }, 10s))
        << "the position moves again: still at " << now() << " s";
  });
  EXPECT_FALSE(player->hasFailed());
  EXPECT_GE(checked, 2u) << "the stalls were not announced as waits";
  EXPECT_TRUE(player->isPlaying() || player->isBuffering());
  // Every silence is said: a wait begins within the standstill's grace (and a
  // busy machine's late look) of the sound stopping. A silence still under way
  // at the end may not be due yet.
  const auto saidWithin = driftdial::PlaybackMargin::untimedGrace + 3s;
  for (const auto& silence : heard.silences()) {
    if (silence.from < soundFrom || silence.seconds() < 1.0 || silence.from > Clock::now() - saidWithin) continue;
    const bool said = std::any_of(waits.begin(), waits.end(), [&](const Wait& wait) {
      return wait.from < silence.to && silence.from < wait.to && wait.from - silence.from < saidWithin;
    });
    EXPECT_TRUE(said) << silence.seconds() << " s of silence from "
                      << std::chrono::duration<double>(silence.from - soundFrom).count()
                      << " s into the sound, not said in time";
  }
}

// Ogg streams, made by GStreamer's encoders and served at their own rate: their
// pages are full of bytes that look like MPEG or AAC frame headers, but the
// time index counts none of them, so nothing judges the stream by a duration
// it cannot know. A minute plays without a pause or a failure, and is heard.
class OggStreamPlaybackTest : public AudioPlayerPlaybackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OggStreamPlaybackTest, playsForAMinuteWithoutAPauseOrAFailure) {
  using platform::testing::SoundServer;
  using Clock = std::chrono::steady_clock;
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  const auto sound = hearThroughASoundServer();
  ASSERT_TRUE(sound);
  const platform::testing::SilenceLog& heard = *sound->log;
  constexpr double kFileSeconds = 80.0;  // longer than the listening: no wrap to its start
  const std::string ogg = scratch_.filePath(QStringLiteral("noise.ogg")).toStdString();
  ASSERT_TRUE(TestMedia::makeOgg(ogg, kFileSeconds, GetParam()));
  const std::string bytes = TestMedia::readFile(ogg);
  const double bitsPerSecond = static_cast<double>(bytes.size()) * 8 / kFileSeconds;
  // A burst of 2 s on connect, as radio servers send, covers a variable bit rate's swings.
  platform::testing::LoopbackRadioServer radio(bytes, bitsPerSecond, static_cast<std::size_t>(bitsPerSecond / 4));

  int pauses = 0;
  player->onStateChange = [&] { pauses += waitsForTheStream() ? 1 : 0; };
  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heard.heardSound() || player->hasFailed(); }, 15s));
  const auto from = Clock::now();
  waitUntil([&] { return player->hasFailed() || pauses > 0 || Clock::now() - from > 60s; }, 90s);
  EXPECT_FALSE(player->hasFailed());
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(nowPlaying_.playbackState(), platform::NowPlayingCenter::PlaybackState::Playing);
  EXPECT_LT(Clock::now() - heard.lastSound(), 1s) << "the sound goes on";
  double silent = 0;
  for (const auto& silence : heard.silences()) silent += silence.from >= from ? silence.seconds() : 0.0;
  // A busy machine may drop the odd moment; the fault silenced nearly all of it.
  EXPECT_LT(silent, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggStreamPlaybackTest, ::testing::Values("vorbisenc", "opusenc", "flacenc"));

// Where an Ogg stream's time starts, in seconds of its file: the end of its
// first page of sound (stream time 0 for a recording that begins with the file).
double firstSoundPageEnd(const std::string& ogg, double granuleRate) {
  for (std::size_t at = 0; at + 27 <= ogg.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(ogg[at + i]); };
    std::int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | byte(6 + static_cast<std::size_t>(i));
    if (granule > 0) return static_cast<double>(granule) / granuleRate;
    std::size_t body = 0;
    for (std::size_t i = 0; i < byte(26); ++i) body += byte(27 + i);
    at += 27 + byte(26) + body;
  }
  return 0;
}

// Skips back and forward in an Ogg stream of each codec whose tone tells its
// own second, heard through a sound server of the test's own: after each
// skip the sound heard is the second the position says (each 0.1 s of sound
// within a few hundredths of it), and it plays on.
class OggSkipTest : public AudioPlayerPlaybackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OggSkipTest, skipsLandOnTheSecondThePositionSays) {
  using platform::testing::SoundServer;
  using Clock = std::chrono::steady_clock;
  if (!SoundServer::canStart()) GTEST_SKIP() << "needs pulseaudio and pactl";
  const auto sound = hearThroughASoundServer();
  ASSERT_TRUE(sound);
  platform::testing::HeardSeconds heard(SoundServer::monitorSource().toStdString(),
                                        sound->server.address().toStdString());
  ASSERT_TRUE(heard.running());
  constexpr int kFileSeconds = 120;
  const std::string ogg = scratch_.filePath(QStringLiteral("seconds.ogg")).toStdString();
  ASSERT_TRUE(TestMedia::makeSecondsOgg(ogg, kFileSeconds, GetParam()));
  const std::string bytes = TestMedia::readFile(ogg);
  const double fileTimeAtZero = firstSoundPageEnd(bytes, 48000);  // every codec here counts at 48 kHz
  const double bitsPerSecond = static_cast<double>(bytes.size()) * 8 / kFileSeconds;
  // A burst of 40 s on connect, as radio servers send: room to skip at once.
  platform::testing::LoopbackRadioServer radio(bytes, bitsPerSecond, static_cast<std::size_t>(5 * bitsPerSecond));

  // Where the position stood when: each block heard is judged by it.
  std::vector<std::pair<Clock::time_point, double>> positions;
  const auto sampled = [&](const std::function<bool()>& condition) {
    return [&, condition] {
      positions.emplace_back(Clock::now(), now());
      return condition();
    };
  };
  const auto positionAt = [&](Clock::time_point at) {
    auto later = std::upper_bound(positions.begin(), positions.end(), at,
                                  [](Clock::time_point t, const auto& sample) { return t < sample.first; });
    return later == positions.begin() ? positions.front().second : std::prev(later)->second;
  };
  // Of the loud blocks heard over 1.5 s from `from`, those whose tone is the
  // file second the position stood at (heard up to 0.35 s late, 0.15 s early).
  const auto agreeing = [&](Clock::time_point from) {
    waitUntil(sampled([&] { return Clock::now() > from + 1700ms; }), 5s);
    int agree = 0;
    int blocks = 0;
    for (const auto& block : heard.loudSince(from)) {
      if (block.firstLoud > from + 1500ms) break;
      ++blocks;
      const double fileTime = positionAt(block.firstLoud) + fileTimeAtZero;
      const int period = TestMedia::kSecondTonePeriod;
      for (const double late : {-0.35, 0.15})
        if (block.second == static_cast<int>(std::floor(fileTime + late)) % period) {
          ++agree;
          break;
        }
    }
    return std::pair{agree, blocks};
  };

  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil(sampled([&] {
                          if (!player->player() || !sound->log->heardSound()) return false;
                          const auto ranges = player->player()->seekableTimeRanges();
                          return now() > 1.0 && !ranges.empty() && ranges.back().end > 35.0;
                        }),
                        20s));
  for (const double by : {15.0, 15.0, -15.0, -15.0}) {
    const double before = now();
    const auto skippedAt = Clock::now();
    player->skip(by);
    const double landing = now();
    SCOPED_TRACE("skip by " + std::to_string(by) + " from " + std::to_string(before));
    EXPECT_NEAR(landing, std::max(0.0, before + by), 0.5);
    ASSERT_TRUE(waitUntil(sampled([&] { return now() > landing + 0.3; }), 10s)) << "plays on: at " << now();
    const auto [agree, blocks] = agreeing(skippedAt + 300ms);
    std::printf("[ heard    ] %s, skip by %+.0f s to %.2f s: %d of %d blocks\n", GetParam(), by, landing, agree,
                blocks);
    EXPECT_GE(blocks, 10);
    EXPECT_GE(agree, blocks * 4 / 5) << agree << " of " << blocks << " blocks sound the second of the position";
  }
  EXPECT_FALSE(player->hasFailed());
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggSkipTest, ::testing::Values("vorbisenc", "opusenc", "flacenc"));

// A skip that an edge of the recording leaves next to no way to go is no
// skip, in MP3 and in Ogg Vorbis (whose newest time moves a page at a time):
// back at the oldest second kept, and forward, again and again, at the margin
// behind the newest data. The desktop's Previous or Next then answers that it
// failed, as any call that cannot act does, sends no Seeked, and leaves the
// position (and an Ogg recording's pipeline) as it was; every Seeked comes
// with a jump. (Before, each clamped where it was or a page on, and said so.)
class SkipAtAnEdgeTest : public AudioPlayerPlaybackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SkipAtAnEdgeTest, aSkipWithNoWayToGoIsNone) {
  using Command = platform::RemoteCommandCenter::Command;
  using Status = platform::RemoteCommandCenter::CommandStatus;
  constexpr int kFileSeconds = 60;
  const std::string codec = GetParam();
  const std::string file = scratch_.filePath(QStringLiteral("edges")).toStdString();
  ASSERT_TRUE(codec == "mp3" ? TestMedia::makeMp3(file, kFileSeconds)
                             : TestMedia::makeSecondsOgg(file, kFileSeconds, codec));
  const std::string bytes = TestMedia::readFile(file);
  const double bitsPerSecond = static_cast<double>(bytes.size()) * 8 / kFileSeconds;
  // A burst of 6 s on connect, as radio servers send: one Next reaches the newest data's margin.
  platform::testing::LoopbackRadioServer radio(bytes, bitsPerSecond, static_cast<std::size_t>(6 * bitsPerSecond / 8));
  std::size_t seeked = 0;
  QObject::connect(&nowPlaying_, &platform::NowPlayingCenter::seeked, [&](double) { ++seeked; });
  struct Press {
    Status answer;
    std::size_t seeked;  // Seeked signals it sent
    double moved;        // the position, at once
  };
  const auto press = [&](Command command) {
    const double before = now();
    const std::size_t told = seeked;
    const Status answer = commands_.send(command);
    return Press{answer, seeked - told, now() - before};
  };
  const auto isNone = [](const Press& press) {
    EXPECT_EQ(press.answer, Status::CommandFailed);
    EXPECT_EQ(press.seeked, 0u);
    EXPECT_NEAR(press.moved, 0.0, 0.05);
  };

  player->play(stream(radio.streamUrl(), false), kSweden);
  ASSERT_TRUE(waitUntil([&] { return heardAudio && now() > 1.5; }, 20s)) << "at " << now();
  {
    SCOPED_TRACE("back at the oldest second kept");
    const Press first = press(Command::PreviousTrack);
    ASSERT_EQ(first.answer, Status::Success);
    EXPECT_EQ(first.seeked, 1u);
    isNone(press(Command::PreviousTrack));  // landed there a moment ago
  }
  {
    SCOPED_TRACE("forward at the newest data's margin");
    ASSERT_TRUE(waitUntil([&] { return !player->player()->isSettling() && now() > 0.5; }, 10s)) << "at " << now();
    const Press first = press(Command::NextTrack);
    ASSERT_EQ(first.answer, Status::Success);
    EXPECT_GT(first.moved, 1.0);
    int refused = 0;
    for (int again = 0; again < 8; ++again) {
      SCOPED_TRACE("Next " + std::to_string(again + 2));
      const double from = now();
      ASSERT_TRUE(waitUntil([&] { return !player->player()->isSettling() && now() > from + 0.4; }, 10s))
          << "plays on: at " << now();
      const Press next = press(Command::NextTrack);
      if (next.answer == Status::CommandFailed) {
        ++refused;
        isNone(next);
      } else {
        // Fallen that far behind on a busy machine: a jump, and said.
        EXPECT_EQ(next.seeked, 1u);
        EXPECT_GE(next.moved, 1.0);
      }
    }
    EXPECT_GT(refused, 0) << "never at the newest data's margin";
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SkipAtAnEdgeTest, ::testing::Values("mp3", "vorbisenc"));

// Ogg pipelines built and torn down while their demuxers get going: a channel
// started again as soon as it sounds, an Opus recording jumped in by the
// desktop's Next and Previous, and the player ended while Speex plays. GLib's
// log stays quiet (the fixture's check). (A demuxer handed its stream as time
// rather than bytes, as a recording's first pipeline is before its format is
// known, and a Speex one always, numbered the events it made with none: a
// GStreamer-CRITICAL each time it started sound and each time it went.)
TEST_F(AudioPlayerPlaybackTest, oggRestartsJumpsAndAnEndWarnOfNothing) {
  using Command = platform::RemoteCommandCenter::Command;
  using Status = platform::RemoteCommandCenter::CommandStatus;
  constexpr int kFileSeconds = 60;
  const auto station = [&](const char* codec) {
    const std::string file = scratch_.filePath(QString::fromUtf8(codec)).toStdString();
    EXPECT_TRUE(TestMedia::makeSecondsOgg(file, kFileSeconds, codec));
    const std::string bytes = TestMedia::readFile(file);
    const double bitsPerSecond = static_cast<double>(bytes.size()) * 8 / kFileSeconds;
    // A burst of 25 s on connect, as radio servers send: room to jump at once.
    return std::make_unique<platform::testing::LoopbackRadioServer>(bytes, bitsPerSecond,
                                                                    static_cast<std::size_t>(25 * bitsPerSecond / 8));
  };
  const auto opus = station("opusenc");
  const auto speex = station("speexenc");
  const auto playUntilHeard = [&](const platform::testing::LoopbackRadioServer& radio) {
    heardAudio = false;
    player->play(stream(radio.streamUrl(), false), kSweden);
    return waitUntil([&] { return heardAudio; }, 15s);
  };

  for (int start = 0; start < 3; ++start) ASSERT_TRUE(playUntilHeard(*opus)) << "start " << start;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto ranges = player->player()->seekableTimeRanges();
        return now() > 0.5 && !ranges.empty() && ranges.back().end > 20.0;
      },
      15s));
  for (const Command command : {Command::NextTrack, Command::PreviousTrack}) {
    const double from = now();
    EXPECT_EQ(commands_.send(command), Status::Success);
    EXPECT_TRUE(waitUntil([&] { return !player->player()->isSettling() && std::abs(now() - from) > 1.0; }, 10s))
        << "at " << now() << " s";
  }
  ASSERT_TRUE(playUntilHeard(*speex));
  player.reset();  // the application ends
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
