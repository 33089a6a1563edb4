#pragma once

#include <optional>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform::testing {

// A sound server of the test's own: PulseAudio with a null sink "test_null"
// and a socket in the given scratch folder, off the session bus so tests run
// side by side; and the log of what it is asked to make, from `pactl
// subscribe`. Stopped (by its process) when destroyed. Main thread only.
class SoundServer {
 public:
  static constexpr const char* kSink = "test_null";

  // pulseaudio and pactl are installed.
  static bool canStart();

  explicit SoundServer(const QString& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool up() const { return up_; }
  QString address() const { return QStringLiteral("unix:") + socket_; }
  // What the null sink plays, as a source to record.
  static QString monitorSource() { return QString::fromLatin1(kSink) + QStringLiteral(".monitor"); }
  // pactl's output, or nullopt when it failed.
  std::optional<QString> pactl(const QStringList& arguments);
  // The subscription's lines so far.
  const QString& events();

 private:
  QString socket_;
  QProcess server_;
  QProcess events_;
  QString log_;
  bool up_ = false;
};

}  // namespace platform::testing
