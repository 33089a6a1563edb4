#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/SongRecognizer/SongRecognizer.hpp"

namespace platform {
class CancelToken;
class UserDefaults;
}  // namespace platform

namespace driftdial {

// Runs one song recognition at a time: asks a fresh recognizer for results
// until a match, an error or the 12 s deadline (tested between results, so a
// wait already under way is never cut short), then cancels the recognizer.
// Writes the "[Shazam] …" console lines verbatim through its log sink.
//
// Main thread. The completion of identify() is called on the main thread
// unless the manager was destroyed first.
class ShazamManager : public QObject {
  Q_OBJECT
 public:
  struct ShazamResult {
    QString title;
    QString artist;
    std::optional<QUrl> artworkURL;
    std::optional<QUrl> appleMusicURL;
    QUrl spotifySearchURL;

    bool operator==(const ShazamResult&) const = default;
  };

  // The result, or why there is none: the recognizer said that none is configured
  // (shown with its own text) or anything else (the plain no-match alert).
  struct Outcome {
    std::optional<ShazamResult> result;
    bool recognizerUnavailable = false;

    bool operator==(const Outcome&) const = default;
  };

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using LogSink = std::function<void(const QString& line)>;
  using Completion = std::function<void(const Outcome&)>;

  static constexpr std::chrono::seconds kDeadline{12};

  // spotifyWebPlayer: scheme and host of the Spotify web player, no path.
  ShazamManager(platform::SongRecognizerFactory makeRecognizer, QUrl spotifyWebPlayer,
                Clock now = &std::chrono::steady_clock::now, LogSink log = {}, QObject* parent = nullptr);
  ~ShazamManager() override;

  // The recognizer the user's settings name (see RecognitionKeys), the bundle's
  // Spotify host, stderr; made on first use, never destroyed.
  static ShazamManager& shared();

  bool isIdentifying = false;

  // Starts a recognition and returns at once; `completion` gets its outcome. While
  // one runs, it gets an empty outcome at once instead (no second recognition).
  void identify(Completion completion);
  // One recognition to its end; does not touch isIdentifying.
  QCoro::Task<Outcome> runManagedSession();
  // Ends a running recognition with an empty outcome at its next step.
  void cancel();

  // Recognizers as the user's settings name them: the command under
  // RecognitionKeys::songRecognizerCommand, else one that says none is configured.
  // Reads the settings anew for each recognizer; `defaults` must outlive the factory.
  static platform::SongRecognizerFactory configuredRecognizers(platform::UserDefaults& defaults);

  // "<web player>/search/<artist title>", the text encoded as a URL query.
  static QUrl spotifySearchURL(const QUrl& webPlayer, const QString& artist, const QString& title);

 private:
  QCoro::Task<Outcome> runAndFinish();
  static ShazamResult makeResult(const platform::SongMatchItem& item, const QUrl& webPlayer);

  platform::SongRecognizerFactory makeRecognizer_;
  QUrl spotifyWebPlayer_;
  Clock now_;
  LogSink log_;
  std::shared_ptr<platform::CancelToken> token_;
  platform::SongRecognizer* running_ = nullptr;
};

}  // namespace driftdial
