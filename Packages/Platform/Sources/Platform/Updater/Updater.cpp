/*
 * Checks an update feed for a newer version. start() runs one background check at once and then
 * one on each timer tick. Each check goes through checkForUpdates(), which fetches the feed, reads
 * its highest version and compares it with the running one. Every request carries the one shared
 * cancel token, so the destructor aborts all checks in flight. backgroundCheck() holds a QPointer,
 * so a result is reported only while the updater still exists.
 */
#include "Platform/Updater/Updater.hpp"

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Logging/PlatformLogging.hpp"
#include "Platform/Updater/UpdateFeed.hpp"

#include <QPointer>

namespace platform {
namespace {

// An appcast lists a few releases; anything far larger is not one.
constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;

}  // namespace

Updater::Updater(HttpClient& http, std::optional<QUrl> feedURL, QString currentVersion,
                 std::chrono::milliseconds interval)
    : http_(http),
      feedURL_(feedURL && feedURL->isValid() ? std::move(feedURL) : std::nullopt),
      currentVersion_(std::move(currentVersion)),
      cancel_(CancelToken::make()) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, [this] { backgroundCheck(); });
}

Updater::~Updater() { cancel_->cancel(); }

void Updater::start() {
  // started_ is set before the feed test, so a start without a feed still reports isStarted() and
  // later calls stay no-ops.
  if (started_) return;
  started_ = true;
  if (!feedURL_) return;
  backgroundCheck();
  timer_.start();
}

QCoro::Task<void> Updater::backgroundCheck() {
  QPointer<Updater> self(this);
  const UpdateCheckResult result = co_await checkForUpdates();
  if (self && onBackgroundResult) onBackgroundResult(result);
}

QCoro::Task<UpdateCheckResult> Updater::checkForUpdates() {
  if (!feedURL_) co_return UpdateCheckResult{UpdateCheckResult::Outcome::notConfigured, std::nullopt};
  // These are copied into the coroutine frame because after the co_await the updater may be gone,
  // while url and current are still read.
  const QUrl url = *feedURL_;
  const QString current = currentVersion_;
  auto request = HttpRequest::get(url);
  request.maxBodyBytes = kMaxFeedBytes;
  request.cancelToken = cancel_;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http_.send(std::move(request));
  const HttpResponse response = co_await sending;
  if (!response.isOk()) {
    qCWarning(lcUpdater).noquote() << "Update feed" << url.toDisplayString() << "failed:"
                                   << (response.hasResponse() ? QStringLiteral("HTTP %1").arg(response.statusCode)
                                                              : response.errorMessage);
    co_return UpdateCheckResult{UpdateCheckResult::Outcome::failed, std::nullopt};
  }
  const auto latest = UpdateFeed::latestVersion(response.body);
  if (!latest) {
    qCWarning(lcUpdater).noquote() << "Update feed" << url.toDisplayString() << "lists no readable version";
    co_return UpdateCheckResult{UpdateCheckResult::Outcome::failed, std::nullopt};
  }
  // Only a strictly higher feed version is an update; an equal one, such as "2.0" against "2",
  // gives upToDate.
  const bool newer = UpdateFeed::compareVersions(*latest, current) > 0;
  co_return UpdateCheckResult{
      newer ? UpdateCheckResult::Outcome::updateAvailable : UpdateCheckResult::Outcome::upToDate, latest};
}

}  // namespace platform
