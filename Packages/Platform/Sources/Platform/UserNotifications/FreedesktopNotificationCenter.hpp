#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include "Platform/UserNotifications/UserNotificationCenter.hpp"

namespace platform {

// FreedesktopNotificationCenter: UserNotificationCenter over the
// org.freedesktop.Notifications service. The subtitle becomes the body's first
// line; the caller's identifier travels in the hint "x-driftdial-identifier";
// text is escaped when the server reads markup in bodies ("body-markup"). A
// notification that plays a sound names the sound theme's "message-new-instant"
// in "sound-name"; one that does not sets "suppress-sound".
// Lives on the thread that made it (the main thread); every D-Bus call is
// asynchronous and its reply is handled by a watcher owned by this object, so
// completions never outlive it.
class FreedesktopNotificationCenter final : public QObject, public UserNotificationCenter {
 public:
  static constexpr const char* kIdentifierHint = "x-driftdial-identifier";
  // The freedesktop sound theme's name for the system's default message sound.
  static constexpr const char* kDefaultSoundName = "message-new-instant";

  explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                         QString applicationName = {}, QObject* parent = nullptr);

  void requestAuthorization(Completion completion) override;
  void add(const NotificationRequest& request, Completion completion = {}) override;

  // Body and hints as sent, for a server with the given capabilities.
  static QString bodyText(const NotificationContent& content, const QStringList& capabilities);

 private:
  void capabilities(std::function<void(bool ok, QStringList)> then);
  void notify(const NotificationRequest& request, const QStringList& capabilities, Completion completion);

  QDBusConnection bus_;
  QString applicationName_;
};

}  // namespace platform
