/*
 * Subscribes to one player's PropertiesChanged and Seeked signals and appends each arrival to
 * public lists that tests read back. listen() must succeed first; it confirms the subscriptions
 * with a Ping round trip to the player before returning.
 */
#include "Platform/NowPlaying/Testing/MprisSignalRecorder.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include "Platform/NowPlaying/MprisService.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace platform::testing {

namespace {
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}

MprisSignalRecorder::MprisSignalRecorder(QDBusConnection connection, QString service)
    : connection_(std::move(connection)), service_(std::move(service)) {}

bool MprisSignalRecorder::listen() {
  const QString path = QString::fromLatin1(MprisService::kObjectPath);
  // Both subscriptions must succeed; if the second fails, false is returned and the first stays
  // connected.
  if (!connection_.connect(service_, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))) ||
      !connection_.connect(service_, path, kPlayerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong))))
    return false;
  // A call answered after the match rules were sent: the bus has them. Not
  // blocking: the player may live on this very thread.
  QDBusPendingCall ping = connection_.asyncCall(QDBusMessage::createMethodCall(
      service_, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
  // This fails when waitUntil gives up before the answer arrives, or when the Ping comes back as
  // an error, for example when no such service exists.
  return waitUntil([&] { return ping.isFinished(); }) && !ping.isError();
}

void MprisSignalRecorder::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList&) {
  // Changes to other interfaces, such as the root interface, are not recorded.
  if (interface == kPlayerInterface) changes.append(changed);
}

void MprisSignalRecorder::onSeeked(qlonglong position) { seeked.append(position); }

}  // namespace platform::testing
