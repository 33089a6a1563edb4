#pragma once

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace platform {

class CancelToken;

// Records a few seconds of the default audio input into a WAV file through
// GStreamer (source ! audioconvert ! audioresample ! wavenc ! filesink). The
// pipeline runs on GStreamer's threads; its bus is polled from the caller's
// event loop, so record() must be awaited on a thread with one (the main thread).
class AudioClipRecorder {
 public:
  struct Options {
    // Element factory of the source; tests use "audiotestsrc".
    QByteArray sourceFactory = "autoaudiosrc";
    std::chrono::milliseconds duration{5000};
  };

  // Answers nullopt once the file is complete, else a description of what failed
  // (no source, a pipeline error, no end of stream in time, cancelled). The
  // clip's duration counts from when the pipeline plays; the whole recording
  // gives up a few seconds past the duration after GStreamer is ready (see
  // startGStreamer(), waited for without holding the event loop).
  static QCoro::Task<std::optional<QString>> record(QString path, Options options,
                                                    std::shared_ptr<CancelToken> token = nullptr);
};

}  // namespace platform
