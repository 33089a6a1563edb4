/*
 * Connects a platform Updater to user-facing message boxes. The constructor installs a
 * background-result handler that shows only found updates, then starts the updater.
 * checkForUpdates() runs a coroutine that awaits one check and shows whatever outcome it gives.
 * message() turns each outcome into text, and make() builds the Updater on the shared HTTP client
 * for the running application's version.
 */
#include "WrenlightCore/Shell/UpdaterController.hpp"

#include "Platform/Desktop/PlainTextMessageBox.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Updater/Updater.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace wrenlight {
namespace {

using Outcome = platform::UpdateCheckResult::Outcome;

void present(const platform::UpdateCheckResult& result) {
  // A modal box titled with the application name; exec() blocks in a nested event loop until the
  // user confirms.
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), QString(), QMessageBox::Ok);
  // The version comes from the feed: plain text.
  platform::setPlainTexts(box, StandardUpdaterController::message(result));
  box.exec();
}

// The updater is checked again after the await: if its controller was destroyed meanwhile, the
// QPointer is null and nothing is shown.
QCoro::Task<> checkAndPresent(QPointer<platform::Updater> updater) {
  if (!updater) co_return;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto checking = updater->checkForUpdates();
  const platform::UpdateCheckResult result = co_await std::move(checking);
  if (updater) present(result);
}

}  // namespace

StandardUpdaterController::StandardUpdaterController(std::unique_ptr<platform::Updater> updater)
    : updater_(std::move(updater)) {
  // The handler captures nothing, so it does not depend on the controller. Up-to-date, failed and
  // unconfigured background results stay silent.
  updater_->onBackgroundResult = [](const platform::UpdateCheckResult& result) {
    if (result.outcome == Outcome::updateAvailable) present(result);
  };
  // Started only after the handler is set, so no background result arrives before it.
  updater_->start();
}

StandardUpdaterController::~StandardUpdaterController() = default;

std::unique_ptr<StandardUpdaterController> StandardUpdaterController::make(std::optional<QUrl> feedURL) {
  return std::make_unique<StandardUpdaterController>(std::make_unique<platform::Updater>(
      platform::HttpClient::shared(), std::move(feedURL), QCoreApplication::applicationVersion()));
}

void StandardUpdaterController::checkForUpdates() {
  // The task is not awaited: checkForUpdates() returns at once and checkAndPresent shows the
  // outcome itself.
  auto task = checkAndPresent(updater_.get());
  Q_UNUSED(task);
}

QString StandardUpdaterController::message(const platform::UpdateCheckResult& result) {
  const QString app = QCoreApplication::applicationName();
  switch (result.outcome) {
    case Outcome::notConfigured:
      return QStringLiteral("No update source is configured for this copy of %1.").arg(app);
    case Outcome::upToDate:
      return QStringLiteral("%1 is up to date.").arg(app);
    case Outcome::updateAvailable:
      return QStringLiteral("%1 %2 is available.").arg(app, result.latestVersion.value_or(QString()));
    case Outcome::failed:
      // A failed check, or any outcome not listed, gets the generic failure text below.
      break;
  }
  return QStringLiteral("Could not check for updates.");
}

}  // namespace wrenlight
