#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include "Platform/SongRecognizer/AudioClipRecorder.hpp"
#include "Platform/SongRecognizer/SongRecognizer.hpp"

namespace platform {

class CancelToken;

// A recognizer made of an outside command the user names: each result() records
// a clip of the default input into a temporary WAV file, runs the command with
// the file's path as its last argument (directly, never through a shell) and
// reads the first line it prints, one JSON object:
//   {"title": "…", "artist": "…", "artworkURL": "https://…", "appleMusicURL": "https://…"}
// every member optional (null = absent); {"match": false} means nothing matched.
// A failed recording, a command that cannot start, exits non-zero, outlives its
// time-out, prints more than kMaxReplyBytes or prints anything else gives an
// error result. The command runs in a process group of its own: time-out,
// cancel and too much output end the whole group, so helpers a wrapper script
// started go with it. The file is removed before result() answers. Main thread.
class CommandSongRecognizer : public SongRecognizer {
 public:
  struct Options {
    QStringList command;  // program, then its own arguments
    AudioClipRecorder::Options recording;
    std::chrono::milliseconds commandTimeout{30'000};
  };

  // Output past this is not read and ends the command: the answer is one short line.
  static constexpr qint64 kMaxReplyBytes = 64 * 1024;

  explicit CommandSongRecognizer(Options options);
  ~CommandSongRecognizer() override;

  QCoro::Task<SongRecognitionResult> result() override;
  void cancel() override;

  // The reply line as a result; nullopt when it is not the object above.
  // Addresses other than http(s) are dropped, since the desktop opens them.
  static std::optional<SongRecognitionResult> parseReply(QByteArrayView line);

 private:
  QCoro::Task<SongRecognitionResult> runCommand(const QString& clipPath);

  Options options_;
  std::shared_ptr<CancelToken> token_;
};

}  // namespace platform
