#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Platform/NowPlaying/NowPlayingCenter.hpp"
#include "Platform/NowPlaying/RemoteCommandCenter.hpp"

namespace platform {

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// Publishes a NowPlayingCenter and a RemoteCommandCenter as an MPRIS 2 player on a
// D-Bus connection: object /org/mpris/MediaPlayer2 with the interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, PropertiesChanged
// after every change. Desktop calls become commands: Play, Pause, PlayPause;
// Stop runs the Stop command (Pause where none is handled); Seek moves by its
// offset through the skip-by handler (without one, its sign picks a skip
// forward or back); Next/Previous are skips; SetPosition jumps within what the
// player can seek to and is ignored otherwise (or for a stale track id);
// Volume writes reach the volume handler. Position is read from the
// NowPlayingCenter when asked, and Seeked follows its seeked(). The only place
// that knows D-Bus.
//
// Both centers must outlive the service. Main thread only.
class MprisService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kDefaultServiceName = "org.mpris.MediaPlayer2.driftdial";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  MprisService(NowPlayingCenter& nowPlaying, RemoteCommandCenter& commands,
               QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~MprisService() override;

  // Exports the object and claims serviceName, or serviceName + ".instance<pid>"
  // when another process holds it (as MPRIS prescribes). False without a bus.
  bool registerOnBus(const QString& serviceName = QString::fromLatin1(kDefaultServiceName));
  // The name actually held; empty when not registered.
  const QString& busName() const { return busName_; }

  // Publishes the shared centers once per process (quietly does nothing without a session bus).
  static void publishShared();

  // Property values as the adaptors expose them.
  QString playbackStatus() const;
  QVariantMap metadata() const;
  bool can(RemoteCommandCenter::Command command) const { return commands_.isOffered(command); }
  bool canSeek() const;
  bool canRaise() const { return commands_.canRaise(); }
  bool canQuit() const { return commands_.canQuit(); }
  void raise() { commands_.raise(); }
  void quit() { commands_.quit(); }
  void handle(RemoteCommandCenter::Command command) { commands_.send(command); }
  void stop();
  void seek(qlonglong offsetMicroseconds);
  void setPosition(const QDBusObjectPath& trackId, qlonglong positionMicroseconds);
  qlonglong position() const;
  double volume() const { return nowPlaying_.volume(); }
  void setVolume(double volume);

 private:
  void emitChangedProperties();
  QVariantMap playerProperties() const;
  QDBusObjectPath trackId() const;

  NowPlayingCenter& nowPlaying_;
  RemoteCommandCenter& commands_;
  QDBusConnection connection_;
  QString busName_;
  MprisRootAdaptor* root_;
  MprisPlayerAdaptor* player_;
  QVariantMap lastPublished_;
  quint64 trackNumber_ = 0;
  std::optional<std::pair<QString, QString>> lastTrack_;
};

}  // namespace platform
