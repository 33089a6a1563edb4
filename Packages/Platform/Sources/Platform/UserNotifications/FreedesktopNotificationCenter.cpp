/*
 * Sends desktop notifications over D-Bus to the freedesktop notification service. Every request
 * first asks the server for its capabilities, asynchronously. Authorization only reports whether
 * that call succeeds, while add() goes on to build a Notify call whose body is escaped when the
 * server reads markup. Both calls finish through watchers parented to the center that delete
 * themselves afterwards, and every outcome ends in the optional completion with a delivered flag.
 */
#include "Platform/UserNotifications/FreedesktopNotificationCenter.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Completions are optional: an empty one is skipped rather than called.
void finish(const UserNotificationCenter::Completion& completion, bool delivered) {
  if (completion) completion(delivered);
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString applicationName,
                                                             QObject* parent)
    : QObject(parent), bus_(std::move(bus)), applicationName_(std::move(applicationName)) {
  // An empty name falls back to the application's name, which also gives the lowercased
  // desktop-entry hint.
  if (applicationName_.isEmpty()) applicationName_ = QCoreApplication::applicationName();
}

QString FreedesktopNotificationCenter::bodyText(const NotificationContent& content, const QStringList& capabilities) {
  // The subtitle, when present, becomes the first line of the body, because Notify carries only a
  // summary and a body.
  QString text = content.subtitle.isEmpty() ? content.body : content.subtitle + u'\n' + content.body;
  // A server that reads markup would otherwise take "<" or "&" in a song title as a tag or entity.
  if (capabilities.contains(QStringLiteral("body-markup"))) text = text.toHtmlEscaped();
  return text;
}

void FreedesktopNotificationCenter::capabilities(std::function<void(bool, QStringList)> then) {
  // Without a bus connection the callback runs synchronously, reporting failure before this
  // function returns.
  if (!bus_.isConnected()) {
    then(false, {});
    return;
  }
  const auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // The watcher is parented to the center, so if the center is destroyed first, the callback never
  // runs.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) {
      then(false, {});
      return;
    }
    then(true, reply.value());
  });
}

void FreedesktopNotificationCenter::requestAuthorization(Completion completion) {
  capabilities([completion = std::move(completion)](bool ok, const QStringList&) { finish(completion, ok); });
}

void FreedesktopNotificationCenter::add(const NotificationRequest& request, Completion completion) {
  // request is captured by value, because the caller's request may be gone by the time the reply
  // arrives.
  capabilities([this, request, completion = std::move(completion)](bool ok, const QStringList& caps) {
    if (!ok) {
      finish(completion, false);
      return;
    }
    notify(request, caps, completion);
  });
}

void FreedesktopNotificationCenter::notify(const NotificationRequest& request, const QStringList& capabilities,
                                           Completion completion) {
  QVariantMap hints;
  hints.insert(QString::fromLatin1(kIdentifierHint), request.identifier);
  hints.insert(QStringLiteral("desktop-entry"), applicationName_.toLower());
  // Common servers play nothing without a sound hint: name the theme's sound for a new message.
  if (request.content.playsSound) {
    hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kDefaultSoundName));
  } else {
    hints.insert(QStringLiteral("suppress-sound"), true);
  }

  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Notify takes, in order: the application name, a replaces-id of 0 (a new notification), no
  // icon, the summary, the body, no actions, the hints, and an expire timeout of -1 (the server's
  // default).
  call << applicationName_ << uint(0) << QString() << request.content.title << bodyText(request.content, capabilities)
       << QStringList() << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [completion = std::move(completion)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Delivered means the server answered without an error; the returned notification id
            // is not kept.
            finish(completion, !w->isError());
          });
}

UserNotificationCenter& UserNotificationCenter::current() {
  // The center is created on first use with default arguments and never deleted.
  static auto* center = new FreedesktopNotificationCenter();
  return *center;
}

}  // namespace platform
