#include "Platform/Desktop/CommandUrlOpener.hpp"

#include <QCoroProcess>
#include <QProcess>

namespace platform {

namespace {
constexpr std::chrono::seconds kOpenerStartTimeout{10};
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
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto starting = qCoro(process).start(QIODevice::ReadOnly, kOpenerStartTimeout);
  if (!co_await starting) {
    process->deleteLater();
    co_return false;
  }
  auto finishing = qCoro(process).waitForFinished(grace_);
  if (!co_await finishing) {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    co_return true;
  }
  const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  process->deleteLater();
  co_return opened;
}

}  // namespace platform
