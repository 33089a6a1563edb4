#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QCoroTask>

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/MediaPlayer/GStreamerStartup.hpp"
#include "Platform/SongRecognizer/AudioClipRecorder.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

#include <atomic>
#include <chrono>
#include <optional>

namespace {

namespace audio_clip_recorder_tests {

using namespace std::chrono_literals;
using platform::AudioClipRecorder;

// Records `count` clips of 10 ms one after the other. The recorder looks at the
// time every 20 ms, so each clip's end falls due at about the time the first
// audio (some 23 ms of it) reaches the file: when the pipeline may still be on
// its way to playing.
QCoro::Task<> recordClips(QString path, int count, std::atomic<int>& finished, std::atomic<int>& written) {
  for (int i = 0; i < count; ++i) {
    AudioClipRecorder::Options options;
    options.sourceFactory = "audiotestsrc";
    options.duration = std::chrono::milliseconds(10);
    const std::optional<QString> outcome = co_await AudioClipRecorder::record(path, options);
    QFile clip(path);
    if (!outcome && clip.open(QIODevice::ReadOnly) && clip.read(4) == "RIFF") ++written;
    ++finished;
  }
}

// The end of a clip can be due while the pipeline is still on its way to
// playing (a short clip, a slow machine): asking for it then must not lock the
// caller up. The window is narrow: a sanitizer build on a busy machine met it
// in three runs of four. The recordings run on a thread of their own with its
// own event loop, so a locked-up recording shows here as a failure, not as a
// hung test.
TEST(AudioClipRecorderTest, aClipDueBeforeThePipelinePlaysIsStillWritten) {
  platform::testing::ensureApplication();
  platform::initializeGStreamer();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  constexpr int kClips = 100;
  std::atomic<int> finished = 0;
  std::atomic<int> written = 0;
  // Left running (and never deleted) when a recording locks up: such a thread cannot be ended.
  auto* thread = new QThread();
  auto* context = new QObject();
  context->moveToThread(thread);
  thread->start();
  QMetaObject::invokeMethod(context, [&, context, path = folder.filePath(QStringLiteral("clip.wav"))] {
    QCoro::connect(recordClips(path, kClips, finished, written), context, [] {});
  });
  const bool allFinished = platform::testing::waitUntil([&] { return finished == kClips; }, 60s);
  ASSERT_TRUE(allFinished) << "a recording locked up after " << finished << " clips";
  EXPECT_EQ(written, kClips);
  thread->quit();
  thread->wait();
  delete context;
  delete thread;
}

// A recognition cancelled while GStreamer was being made ready captures
// nothing once it is: no input is opened and no file written.
TEST(AudioClipRecorderTest, aRecordingCancelledBeforeGStreamerIsReadyCapturesNothing) {
  platform::testing::ensureApplication();
  platform::initializeGStreamer();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("clip.wav"));
  AudioClipRecorder::Options options;
  options.sourceFactory = "audiotestsrc";
  options.duration = std::chrono::milliseconds(10);
  const auto token = platform::CancelToken::make();
  token->cancel();
  QObject context;
  std::optional<std::optional<QString>> outcome;
  QCoro::connect(AudioClipRecorder::record(path, options, token), &context,
                 [&](const std::optional<QString>& answer) { outcome = answer; });
  ASSERT_TRUE(platform::testing::waitUntil([&] { return outcome.has_value(); }, 10s));
  EXPECT_EQ(*outcome, std::optional<QString>(QStringLiteral("cancelled")));
  EXPECT_FALSE(QFile::exists(path)) << "the capture pipeline started";
}

}  // namespace audio_clip_recorder_tests

}  // namespace
