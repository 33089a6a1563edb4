#include "Platform/Desktop/CommandUrlOpener.hpp"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

namespace platform {

namespace {

constexpr std::chrono::seconds kOpenerStartTimeout{10};

// Until the command has left its start: running, or not running because it
// failed to start. QCoro's own start() waits for started() alone, so a command
// that cannot be run would hold the answer for the whole time-out.
QCoro::Task<void> leaveStart(QProcess* process) {
  if (process->state() != QProcess::Starting) co_return;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto changed = qCoro(process, &QProcess::stateChanged, kOpenerStartTimeout);
  co_await changed;
}

// The command ran and exited with status 0 (one that failed to start also reads as exit code 0).
bool exitedWell(const QProcess& process) {
  return process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

}  // namespace

CommandUrlOpener::CommandUrlOpener(QStringList command, std::chrono::milliseconds grace)
    : command_(std::move(command)), grace_(grace) {}

QCoro::Task<bool> CommandUrlOpener::open(QUrl url) {
  if (!url.isValid() || command_.isEmpty()) co_return false;
  // On the heap: a command still running when the answer is given outlives this call.
  auto* process = new QProcess();
  process->setProgram(command_.front());
  process->setArguments(command_.mid(1) << url.toString(QUrl::FullyEncoded));
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QIODevice::ReadOnly);
  auto starting = leaveStart(process);
  co_await starting;
  if (process->state() == QProcess::Running) {
    auto finishing = qCoro(process).waitForFinished(grace_);
    co_await finishing;
    // Resumed through the event loop: the state, not the answer, says whether it ended meanwhile.
    if (process->state() != QProcess::NotRunning) {
      // Not through finished(): QCoro's own library (built by g++) waits on that
      // signal, and a typed connection to it from code built by clang (the
      // sanitizer builds) replaces Qt's argument-type tables it relies on.
      QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning) process->deleteLater();
      });
      co_return true;
    }
  }
  // Not started (or still starting after the time-out, which deleting it ends), or ended.
  const bool opened = process->state() == QProcess::NotRunning && exitedWell(*process);
  process->deleteLater();
  co_return opened;
}

}  // namespace platform
