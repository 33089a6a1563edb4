/*
 * Bridges NowPlayingCenter and RemoteCommandCenter to MPRIS over D-Bus. The constructor creates
 * both adaptors, subscribes to the centers' change signals and snapshots the current properties;
 * registerOnBus then exports the object and claims a name. Each change signal rebuilds the full
 * property map, compares it with the last snapshot and sends PropertiesChanged with only the
 * entries that differ. Desktop calls arrive through the adaptors and are turned here into
 * commands, skips or position jumps. busName_ doubles as the registration flag: while it is empty,
 * the destructor and signal emission do nothing on the bus.
 */
#include "Platform/NowPlaying/MprisService.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/NowPlaying/MprisAdaptors.hpp"

namespace platform {

namespace {
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
using Command = RemoteCommandCenter::Command;
}  // namespace

MprisService::MprisService(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands, QDBusConnection connection,
                           QObject* parent)
    : QObject(parent),
      nowPlaying_(nowPlaying),
      commands_(commands),
      connection_(std::move(connection)),
      root_(new MprisRootAdaptor(this)),
      player_(new MprisPlayerAdaptor(this)) {
  connect(&nowPlaying_, &NowPlayingCenter::changed, this, &MprisService::emitChangedProperties);
  connect(&commands_, &RemoteCommandCenter::commandsChanged, this, &MprisService::emitChangedProperties);
  // Seeked carries microseconds read from position(), not the seconds value that the center's
  // signal passes.
  connect(&nowPlaying_, &NowPlayingCenter::seeked, this, [this] { emit player_->Seeked(position()); });
  // Snapshotting here means the first change after construction reports only the entries that
  // actually changed.
  lastPublished_ = playerProperties();
}

MprisService::~MprisService() {
  if (busName_.isEmpty()) return;
  connection_.unregisterObject(QString::fromLatin1(kObjectPath));
  connection_.unregisterService(busName_);
}

bool MprisService::registerOnBus(const QString& serviceName) {
  if (!connection_.isConnected()) return false;
  // When already registered, the first name is kept and no other name is claimed.
  if (!busName_.isEmpty()) return true;
  if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
    return false;
  }
  // For example, with pid 4242 the fallback name is serviceName + ".instance4242".
  for (const QString& name :
       {serviceName, serviceName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
    if (connection_.registerService(name)) {
      busName_ = name;
      return true;
    }
  }
  // No name could be claimed, so the export is undone and a later call can try again from scratch.
  connection_.unregisterObject(QString::fromLatin1(kObjectPath));
  return false;
}

void MprisService::publishShared() {
  // The function-local static creates the service only once per process; it is never deleted.
  static MprisService* service = [] {
    auto* s = new MprisService(NowPlayingCenter::instance(), RemoteCommandCenter::instance());
    if (!s->registerOnBus()) std::fprintf(stderr, "Media controls unavailable: no D-Bus session bus\n");
    return s;
  }();
  (void)service;
}

QString MprisService::playbackStatus() const {
  switch (nowPlaying_.playbackState()) {
    case NowPlayingCenter::PlaybackState::Playing:
      return QStringLiteral("Playing");
    case NowPlayingCenter::PlaybackState::Paused:
      return QStringLiteral("Paused");
    case NowPlayingCenter::PlaybackState::Stopped:
      break;
  }
  // Stopped falls through to here, giving "Stopped".
  return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
  const auto& info = nowPlaying_.nowPlayingInfo();
  // Without info, Metadata is an empty map, and trackId is not published either.
  if (!info) return {};
  QVariantMap map;
  // The id embeds trackNumber_, so it changes whenever emitChangedProperties sees a new title or
  // artist.
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
  map.insert(QStringLiteral("xesam:title"), info->title);
  if (!info->artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), QStringList{info->artist});
  // No mpris:length: desktops read its absence as a live stream.
  return map;
}

QDBusObjectPath MprisService::trackId() const {
  return QDBusObjectPath(QStringLiteral("/se/vyk/Driftdial/Track/%1").arg(trackNumber_));
}

// Seeking is advertised only when a skip command is offered; a skip-by handler alone does not make
// CanSeek true.
bool MprisService::canSeek() const { return can(Command::SkipForward) || can(Command::SkipBackward); }

void MprisService::stop() {
  if (commands_.send(Command::Stop) == RemoteCommandCenter::CommandStatus::NoHandler) commands_.send(Command::Pause);
}

void MprisService::seek(qlonglong offsetMicroseconds) {
  // A zero offset moves nothing and sends no command.
  if (offsetMicroseconds == 0) return;
  if (commands_.canSkipBy()) {
    // Microseconds become seconds; for example, 2500000 becomes 2.5 and -1000000 becomes -1.0.
    commands_.skipBy(static_cast<double>(offsetMicroseconds) / 1e6);
  } else if (offsetMicroseconds > 0) {
    commands_.send(Command::SkipForward);
  } else if (offsetMicroseconds < 0) {
    commands_.send(Command::SkipBackward);
  }
}

// As MPRIS prescribes: a stale track id or a negative position is ignored, and
// so is a position the player cannot seek to (its handler refuses it).
void MprisService::setPosition(const QDBusObjectPath& track, qlonglong positionMicroseconds) {
  if (!nowPlaying_.nowPlayingInfo() || track != trackId() || positionMicroseconds < 0) return;
  // The handler's status is dropped, since the D-Bus method has no reply value.
  commands_.changePlaybackPosition(static_cast<double>(positionMicroseconds) / 1e6);
}

// Negative source values clamp to 0; 1.2345 s becomes 1234500 µs after rounding.
qlonglong MprisService::position() const { return std::llround(std::max(0.0, nowPlaying_.position()) * 1e6); }

// A negative volume means silence; above 1 is not offered.
void MprisService::setVolume(double volume) { commands_.changeVolume(std::clamp(volume, 0.0, 1.0)); }

// Position is left out on purpose: it moves constantly, is read on demand and is announced only
// through Seeked.
QVariantMap MprisService::playerProperties() const {
  return {
      {QStringLiteral("PlaybackStatus"), playbackStatus()},
      {QStringLiteral("Metadata"), metadata()},
      {QStringLiteral("CanPlay"), can(Command::Play)},
      {QStringLiteral("CanPause"), can(Command::Pause)},
      {QStringLiteral("CanSeek"), canSeek()},
      {QStringLiteral("CanGoNext"), can(Command::NextTrack)},
      {QStringLiteral("CanGoPrevious"), can(Command::PreviousTrack)},
      {QStringLiteral("Volume"), volume()},
  };
}

void MprisService::emitChangedProperties() {
  // A new title or artist is a new track for the desktop.
  const auto& info = nowPlaying_.nowPlayingInfo();
  std::optional<std::pair<QString, QString>> track;
  if (info) track = std::pair{info->title, info->artist};
  // Going from no info to info, or back, also counts as a new track.
  if (track != lastTrack_) {
    lastTrack_ = track;
    ++trackNumber_;
  }

  const QVariantMap current = playerProperties();
  QVariantMap changed;
  for (auto it = current.cbegin(); it != current.cend(); ++it) {
    // A key absent from the snapshot yields an invalid QVariant, which differs from any real
    // value, so that key is reported.
    if (lastPublished_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  }
  // The snapshot advances even while unregistered, so after registration only later changes are
  // signalled.
  lastPublished_ = current;
  if (changed.isEmpty() || busName_.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  // The PropertiesChanged arguments are the interface name, the changed map and an empty list of
  // invalidated names.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  connection_.send(signal);
}

}  // namespace platform
