#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One matched media item; every field may be missing.
struct SongMatchItem {
  std::optional<QString> title;
  std::optional<QString> artist;
  std::optional<QUrl> artworkURL;
  std::optional<QUrl> appleMusicURL;

  bool operator==(const SongMatchItem&) const = default;
};

// What a recognizer answers for one listening turn.
struct SongRecognitionResult {
  enum class Kind { Match, NoMatch, Error };
  // Error only: the desktop has no recognizer at all, as opposed to one that failed.
  enum class ErrorCode { None, NotConfigured, Failed };

  Kind kind = Kind::NoMatch;
  std::vector<SongMatchItem> items;  // Match only; may be empty
  ErrorCode errorCode = ErrorCode::None;
  QString errorDescription;  // Error only; for the console, never shown

  static SongRecognitionResult match(std::vector<SongMatchItem> items) {
    return {Kind::Match, std::move(items), ErrorCode::None, {}};
  }
  static SongRecognitionResult noMatch() { return {}; }
  static SongRecognitionResult error(ErrorCode code, QString description) {
    return {Kind::Error, {}, code, std::move(description)};
  }

  bool operator==(const SongRecognitionResult&) const = default;
};

// A song recognizer listening to the default audio input: result() answers one
// result at a time (a match, a no-match after which the caller may ask again,
// or an error), cancel() ends whatever is under way and makes a pending or later
// result() answer an error. One caller at a time, on the main thread; the
// recognizer must outlive every result() it handed out.
class SongRecognizer {
 public:
  virtual ~SongRecognizer() = default;
  virtual QCoro::Task<SongRecognitionResult> result() = 0;
  virtual void cancel() = 0;
};

// Makes a fresh recognizer for each recognition.
using SongRecognizerFactory = std::function<std::unique_ptr<SongRecognizer>()>;

}  // namespace platform
