#include "Platform/UrlScheme/UrlSchemeHandler.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Platform/Logging/PlatformLogging.hpp"
#include "Platform/UrlScheme/UrlSchemeMessage.hpp"

namespace platform {
namespace {

constexpr const char* kSocketName = "url-scheme";
constexpr const char* kReceipt = "OK\n";

// Only this user may hand us a URL: the folder and socket modes say so, and the
// credentials the kernel recorded for the connecting process confirm it.
bool peerIsThisUser(QLocalSocket* socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  const auto fd = static_cast<int>(socket->socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

void drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

}  // namespace

UrlSchemeHandler::UrlSchemeHandler(QString socketFolder, QObject* parent)
    : QObject(parent), folder_(std::move(socketFolder)) {
  // No socket options: with them Qt binds elsewhere and renames over the path,
  // which would silently take the socket from a running instance. The private
  // folder already keeps others out; listen() narrows the socket's mode too.
  server_.setMaxPendingConnections(8);
  connect(&server_, &QLocalServer::newConnection, this, &UrlSchemeHandler::onNewConnection);
  // QLocalServer has no signal for the close after a failed accept (too many
  // open files, say): look now and then instead.
  relistenTimer_.setInterval(relistenInterval);
  connect(&relistenTimer_, &QTimer::timeout, this, &UrlSchemeHandler::listenAgainIfClosed);
}

UrlSchemeHandler::~UrlSchemeHandler() {
  server_.close();
  // The folder goes with the instance that made it, unless another start has
  // put its socket there since (rmdir leaves a folder that is not empty).
  if (madeFolder_) ::rmdir(QFile::encodeName(folder_).constData());
}

QString UrlSchemeHandler::defaultSocketFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + QStringLiteral("/driftdial");
  return QDir::tempPath() + QStringLiteral("/driftdial-") + QString::number(::getuid());
}

std::optional<QString> UrlSchemeHandler::urlText(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  // Printable ASCII is kept as written, case and all; only what lies outside it is
  // percent-encoded (QUrl's own encoded form would lowercase the scheme and host).
  // A run outside it is encoded whole, so a surrogate pair stays one character.
  QString written;
  QString run;
  const auto encodeRun = [&] {
    written += QString::fromLatin1(run.toUtf8().toPercentEncoding());
    run.clear();
  };
  for (const QChar c : text) {
    if (c > u' ' && c < u'\x7f') {
      encodeRun();
      written += c;
    } else {
      run += c;
    }
  }
  encodeRun();
  return written;
}

QStringList UrlSchemeHandler::urlArguments(const QStringList& arguments) {
  QStringList urls;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (auto text = urlText(arguments[i])) urls.append(*text);
  }
  return urls;
}

QString UrlSchemeHandler::socketPath() const { return folder_ + u'/' + QLatin1String(kSocketName); }

bool UrlSchemeHandler::preparePrivateFolder() {
  const QByteArray path = QFile::encodeName(folder_);
  if (::mkdir(path.constData(), 0700) == 0) {
    madeFolder_ = true;
  } else if (errno != EEXIST) {
    return false;
  }
  struct stat info {};
  // lstat: a symbolic link planted in place of the folder is refused, not followed.
  if (::lstat(path.constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

UrlSchemeHandler::Role UrlSchemeHandler::start(const QStringList& urls, std::chrono::milliseconds timeout) {
  if (!preparePrivateFolder()) {
    // Not silent: running on as a second instance loses every login callback.
    qCWarning(lcUrlScheme).noquote() << "Cannot use" << folder_
                                     << "for the single-instance socket (it must be a folder of this user that "
                                        "only this user can reach); running without one, so later starts and "
                                        "login links will not reach this instance";
    return Role::Unavailable;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (forward(urls, timeout)) {
      case Forward::Delivered:
        return Role::Forwarded;
      case Forward::Failed:
        return Role::Failed;
      case Forward::NoInstance:
        break;
    }
    if (listen()) return Role::Running;
    // Another instance may have started between our connect and our listen:
    // ask it once more before treating the socket file as left over from a crash.
    if (attempt == 0) continue;
    QLocalServer::removeServer(socketPath());
    if (listen()) return Role::Running;
  }
  return Role::Unavailable;
}

bool UrlSchemeHandler::listen() {
  if (server_.isListening()) return true;
  if (!server_.listen(socketPath())) return false;
  ::chmod(QFile::encodeName(socketPath()).constData(), 0600);
  relistenTimer_.start();
  return true;
}

void UrlSchemeHandler::listenAgainIfClosed() {
  if (server_.isListening()) return;
  // Qt deleted our socket file when it closed; a path taken since belongs to
  // an instance started in the gap, so only a free path is taken back.
  if (listen()) {
    qCWarning(lcUrlScheme) << "The single-instance socket failed and listens again";
  }
}

UrlSchemeHandler::Forward UrlSchemeHandler::forward(const QStringList& urls, std::chrono::milliseconds timeout) {
  QLocalSocket socket;
  const QDeadlineTimer deadline(timeout);
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return Forward::NoInstance;

  QByteArray message;
  for (const QString& url : urls) {
    if (auto text = urlText(url)) message += text->toLatin1() + '\n';
  }
  message += '\n';
  if (message.size() > maxMessageBytes) return Forward::Failed;
  socket.write(message);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return Forward::Failed;
  }
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return Forward::Failed;
    answer += socket.readAll();
  }
  return answer == kReceipt ? Forward::Delivered : Forward::Failed;
}

void UrlSchemeHandler::onNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
      socket->abort();
      continue;
    }
    if (connections_.size() >= maxConnections) drop(connections_.takeFirst());
    connections_.append(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.removeOne(socket); });
    // One deadline for the whole message, so neither silence nor a trickle holds a slot.
    QTimer::singleShot(connectionDeadline, socket, [socket] { drop(socket); });
    // The connection's bytes so far; lives as long as the connection's handler.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { onReadyRead(socket, *buffer); });
    if (socket->bytesAvailable() > 0) onReadyRead(socket, *buffer);
  }
}

void UrlSchemeHandler::onReadyRead(QLocalSocket* socket, QByteArray& buffer) {
  buffer += socket->readAll();
  const UrlSchemeMessage message = UrlSchemeMessage::read(buffer, maxMessageBytes);
  if (message.status == UrlSchemeMessage::Status::TooLong) {
    socket->abort();
    return;
  }
  if (message.status == UrlSchemeMessage::Status::Incomplete) return;
  QStringList urls;
  for (const QByteArray& line : message.lines) {
    const QString text = QString::fromLatin1(line);
    if (urlText(text) == text) urls.append(text);
  }
  // Read once only: anything after the message is not looked at.
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  socket->write(kReceipt);
  socket->disconnectFromServer();
  emit urlsReceived(urls);
}

}  // namespace platform
