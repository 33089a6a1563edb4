#include "Driftdial/Updates/AppUpdater.hpp"

#include "Platform/Http/HttpClient.hpp"

#include <QMessageBox>

#include "Driftdial/Support/EndpointSettings.hpp"
#include "Platform/Desktop/PlainTextMessageBox.hpp"

namespace driftdial {
namespace {

using Outcome = platform::UpdateCheckResult::Outcome;

void showMessageBox(const platform::UpdateCheckResult& result) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Driftdial"), QString(), QMessageBox::Ok);
  // The version comes from the feed: plain text.
  platform::setPlainTexts(box, AppUpdater::message(result));
  box.exec();
}

}  // namespace

AppUpdater& AppUpdater::shared() {
  static auto* instance = new AppUpdater(std::make_unique<platform::Updater>(
      platform::HttpClient::shared(), feedURL(EndpointSettings::shared()), QStringLiteral(DRIFTDIAL_VERSION)));
  return *instance;
}

AppUpdater::AppUpdater(std::unique_ptr<platform::Updater> controller, Presenter present)
    : controller_(std::move(controller)), present_(present ? std::move(present) : Presenter(showMessageBox)) {
  // Periodic checks speak up only when there is something new.
  controller_->onBackgroundResult = [this](const platform::UpdateCheckResult& result) {
    if (result.outcome == Outcome::updateAvailable) present_(result);
  };
  controller_->start();
}

QCoro::Task<platform::UpdateCheckResult> AppUpdater::checkForUpdates() {
  const auto result = co_await controller_->checkForUpdates();
  present_(result);
  co_return result;
}

std::optional<QUrl> AppUpdater::feedURL(const EndpointSettings& settings) {
  const QUrl url(settings.string(EndpointSettingsKeys::updateFeedURL));
  if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty()) {
    return std::nullopt;
  }
  return url;
}

QString AppUpdater::message(const platform::UpdateCheckResult& result) {
  switch (result.outcome) {
    case Outcome::notConfigured:
      return QStringLiteral("No update source is configured for this copy of Driftdial.");
    case Outcome::upToDate:
      return QStringLiteral("Driftdial is up to date.");
    case Outcome::updateAvailable:
      return QStringLiteral("Driftdial %1 is available.").arg(result.latestVersion.value_or(QString()));
    case Outcome::failed:
      break;
  }
  return QStringLiteral("Could not check for updates.");
}

}  // namespace driftdial
