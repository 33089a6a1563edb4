/*
 * Starts a private PulseAudio process with a null sink and a socket in the scratch folder, waits
 * until pactl can reach it, then starts a `pactl subscribe` process whose output gathers in log_
 * each time events() is called. up_ becomes true only once the server answers and the subscription
 * is shown to be live. pactl() runs one-shot commands against the same socket.
 */
#include "Platform/MediaPlayer/Testing/SoundServer.hpp"

#include <chrono>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "Platform/Testing/QtTestSupport.hpp"

namespace platform::testing {

using namespace std::chrono_literals;

bool SoundServer::canStart() {
  return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

SoundServer::SoundServer(const QString& folder) : socket_(folder + QStringLiteral("/native")) {
  QDir().mkpath(folder + QStringLiteral("/runtime"));
  QFile::setPermissions(folder + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), folder);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
  env.remove(QStringLiteral("PULSE_SERVER"));
  // Off the session bus: a second server there finds its name taken and
  // quits, and tests run side by side. (Without DISPLAY, D-Bus does not autolaunch.)
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.remove(QStringLiteral("DISPLAY"));
  server_.setProcessEnvironment(env);
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_.start(QStringLiteral("pulseaudio"),
                {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                 QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                 QStringLiteral("module-null-sink sink_name=") + QString::fromLatin1(kSink), QStringLiteral("-L"),
                 QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_});
  // pactl info succeeds only once the socket accepts clients; the wait gives up after 20 s.
  up_ = waitUntil([&] { return pactl({QStringLiteral("info")}).has_value(); }, 20s);
  if (!up_) return;
  events_.setProcessChannelMode(QProcess::SeparateChannels);
  // Stdout is kept apart from stderr so events() reads only the subscription's lines.
  events_.start(QStringLiteral("pactl"), {QStringLiteral("-s"), address(), QStringLiteral("subscribe")});
  // The subscription is live once it reports a sink made after it started. A
  // started pactl may not have subscribed yet, so a sink made too soon goes
  // unreported: make another until one is.
  int probes = 0;
  QElapsedTimer sinceProbe;
  const auto subscribed = [&] {
    if (events().contains(QStringLiteral("'new' on sink #"))) return true;
    // Probe sinks are named subscribed1, subscribed2 and so on, the first made at once and later
    // ones at most every 250 ms; each stays loaded.
    if (probes == 0 || sinceProbe.hasExpired(250)) {
      pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=subscribed%1").arg(++probes)});
      sinceProbe.start();
    }
    return false;
  };
  // Even with the server up, up_ falls back to false if pactl did not start or no probe was
  // reported within 20 s.
  up_ = events_.waitForStarted() && waitUntil(subscribed, 20s);
}

SoundServer::~SoundServer() {
  // The subscriber stops before the server; each gets 30 s after terminate() before it is killed.
  for (QProcess* process : {&events_, &server_}) {
    process->terminate();
    if (!process->waitForFinished(30000)) process->kill();
  }
}

std::optional<QString> SoundServer::pactl(const QStringList& arguments) {
  QProcess run;
  run.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + arguments);
  // A timeout and a non-zero exit both give nullopt; stderr is not read.
  if (!run.waitForFinished(30000) || run.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(run.readAllStandardOutput());
}

const QString& SoundServer::events() {
  // Appends what arrived since the last call, so the log only grows and a check like the one in
  // the constructor sees every line so far.
  log_ += QString::fromUtf8(events_.readAllStandardOutput());
  return log_;
}

}  // namespace platform::testing
