#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class CancelToken;
class HttpClient;

// The answer of one update check.
struct UpdateCheckResult {
  enum class Outcome {
    notConfigured,    // the bundle names no feed: nothing was fetched
    upToDate,         // the feed lists nothing newer than the running version
    updateAvailable,  // latestVersion is newer
    failed,           // the feed could not be fetched or read
  };
  Outcome outcome = Outcome::notConfigured;
  std::optional<QString> latestVersion;
  bool operator==(const UpdateCheckResult&) const = default;
};

// Checks the update feed the application bundle names for a version newer
// than the running one. It only reads the feed and reports; it never downloads
// or runs an update. Without a feed it fetches nothing and says so.
//
// start() arms a check at once and then every `interval`; their results go to
// onBackgroundResult. checkForUpdates() is the user's immediate check. Main
// thread only; the HTTP client must outlive the updater. Destroying the updater
// aborts a check in flight, which then answers `failed` and reports nothing.
class Updater : public QObject {
 public:
  static constexpr std::chrono::hours defaultInterval{24};

  Updater(HttpClient& http, std::optional<QUrl> feedURL, QString currentVersion,
          std::chrono::milliseconds interval = defaultInterval);
  ~Updater() override;

  std::function<void(const UpdateCheckResult&)> onBackgroundResult;

  // Idempotent; with no feed configured it stays idle.
  void start();
  bool isStarted() const { return started_; }
  bool isConfigured() const { return feedURL_.has_value(); }

  QCoro::Task<UpdateCheckResult> checkForUpdates();

 private:
  QCoro::Task<void> backgroundCheck();

  HttpClient& http_;
  const std::optional<QUrl> feedURL_;
  const QString currentVersion_;
  QTimer timer_;
  std::shared_ptr<CancelToken> cancel_;
  bool started_ = false;
};

}  // namespace platform
