#include "Driftdial/NowPlaying/NotificationManager.hpp"

#include <QUuid>

#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"
#include "Platform/UserNotifications/UserNotificationCenter.hpp"

namespace driftdial {

NotificationManager::NotificationManager(platform::UserNotificationCenter& center, platform::UserDefaults& defaults,
                                         Clock now)
    : center_(center), defaults_(defaults), now_(std::move(now)) {}

NotificationManager& NotificationManager::shared() {
  static auto* manager =
      new NotificationManager(platform::UserNotificationCenter::current(), platform::UserDefaults::shared());
  return *manager;
}

void NotificationManager::handleMetadataUpdate(const NowPlayingInfo& info, const Channel& channel,
                                               const Country& country) {
  if (!defaults_.boolean(SettingsKeys::notificationsEnabled)) return;
  const auto now = now_();
  if (lastNotificationDate_ && now - *lastNotificationDate_ < debounceInterval) return;
  lastNotificationDate_ = now;

  platform::NotificationRequest request;
  request.identifier = QStringLiteral("driftdial-") + QString::fromStdString(channel.id) + u'-' +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  request.content.title = QString::fromStdString(country.flag) + u' ' + QString::fromStdString(channel.name);
  request.content.body = QString::fromStdString(info.title);
  if (info.programName) request.content.subtitle = QString::fromStdString(*info.programName);
  request.content.playsSound = true;
  center_.add(request);
}

}  // namespace driftdial
