/*
 * Serves canned HTTP/1.1 replies to tests over TCP. Each connection buffers bytes until
 * parseRequest() finds a complete head and body. The first complete request is recorded, announced
 * through requestReceived and answered, either at once or when slow replies are switched off.
 * answer() picks a behaviour by path: trickling headers, a flood of endless headers, or a stored
 * reply looked up by full target and then by path, else a 404. Connections the client closes are
 * dropped from connections_ and their sockets deleted later.
 */
#include "Platform/Testing/FakeHttpServer.hpp"

#include <QFile>
#include <QHostAddress>
#include <QTimer>

namespace platform::testing {

namespace {

// A connection that buffers more than this without completing a request is aborted.
constexpr qsizetype kMaxRequestBytes = 16 * 1024 * 1024;

// Unlisted codes get a generic phrase, so the status line stays well formed.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses one complete request from the front of buffer; nullopt while more bytes are needed.
std::optional<FakeHttpServer::Request> parseRequest(const QByteArray& buffer) {
  // Nothing is parsed until the blank line that ends the head has arrived.
  const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) return std::nullopt;
  // Splitting on '\n' and trimming each line removes the '\r' of CRLF endings.
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  // Missing parts of the request line become empty through value().
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  FakeHttpServer::Request request;
  request.method = requestLine.value(0);
  request.target = requestLine.value(1);
  qsizetype contentLength = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    // Lines with no colon, or one at the very start, are skipped.
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    request.headers.append({name, value});
    // The last Content-Length wins; a non-numeric value gives 0.
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) contentLength = value.toLongLong();
  }
  // With the head ending at index 100 and Content-Length 5, 109 bytes are needed; bytes past the
  // body are ignored.
  if (buffer.size() < headerEnd + 4 + contentLength) return std::nullopt;
  request.body = buffer.mid(headerEnd + 4, contentLength);
  return request;
}

}  // namespace

// Returns the first header with that name, compared without case.
std::optional<QByteArray> FakeHttpServer::Request::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : FakeHttpServer(QHostAddress(QHostAddress::LocalHost), parent) {}

FakeHttpServer::FakeHttpServer(const QHostAddress& address, QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
  // Port 0 lets the system pick a free port.
  server_.listen(address, 0);
}

FakeHttpServer::~FakeHttpServer() {
  // The sockets die with server_, after our members: their signals must not reach us.
  for (const auto& connection : std::as_const(connections_)) {
    if (connection.socket) connection.socket->disconnect(this);
  }
}

QUrl FakeHttpServer::url(const QString& path) const {
  // The path is appended as given, so it should start with '/'.
  return QUrl(QStringLiteral("http://%1:%2%3").arg(server_.serverAddress().toString()).arg(port()).arg(path));
}

// Replaces any earlier reply for the same key.
void FakeHttpServer::setReply(const QByteArray& path, Reply reply) { replies_.insert(path, std::move(reply)); }

void FakeHttpServer::setReply(const QByteArray& path, int status, QByteArray body, QByteArray contentType) {
  // Content-Type is the only header; answer() adds Content-Length and Connection.
  setReply(path, Reply{status, {{"Content-Type", std::move(contentType)}}, std::move(body)});
}

// An unreadable file sets no reply and gives false.
bool FakeHttpServer::setReplyFromFile(const QByteArray& path, const QString& filePath, QByteArray contentType) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  setReply(path, 200, file.readAll(), std::move(contentType));
  return true;
}

// Turning it off also clears trickling and aborts streams already open on that path.
void FakeHttpServer::setEndlessHeaders(const QByteArray& path, bool endless) {
  if (endless) {
    endlessHeaders_.insert(path);
    return;
  }
  endlessHeaders_.remove(path);
  tricklingHeaders_.remove(path);
  for (const auto& [streamPath, socket] : std::as_const(endlessStreams_)) {
    if (streamPath == path && socket) socket->abort();
  }
}

// Trickling paths also go into endlessHeaders_, so setEndlessHeaders(path, false) undoes both;
// answer() tests trickling first.
void FakeHttpServer::setTricklingHeaders(const QByteArray& path) {
  endlessHeaders_.insert(path);
  tricklingHeaders_.insert(path);
}

// Null entries and sockets no longer connected are not counted.
int FakeHttpServer::openEndlessStreams() const {
  int count = 0;
  for (const auto& [path, socket] : endlessStreams_) {
    count += socket && socket->state() == QAbstractSocket::ConnectedState;
  }
  return count;
}

void FakeHttpServer::setSlowReplies(bool slow) {
  slow_ = slow;
  if (slow_) return;
  // held_ is emptied before the walk; requests are answered in arrival order, and sockets closed
  // meanwhile are skipped.
  const auto held = std::exchange(held_, {});
  for (const auto& [socket, request] : held) {
    if (socket) answer(socket, request);
  }
}

int FakeHttpServer::requestCount(const QByteArray& path) const {
  int count = 0;
  // A request counts when either its path or its whole target equals the argument.
  for (const auto& request : requests_) count += request.path() == path || request.target == path;
  return count;
}

void FakeHttpServer::onNewConnection() {
  // Takes every pending connection, not just one per signal.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    connections_.insert(socket, Connection{socket, {}, false});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      connections_.remove(socket);
      socket->deleteLater();
    });
  }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  it->buffer += socket->readAll();
  // Bytes keep being read after the answer, but only the first request on a connection is
  // answered; replies close the connection.
  if (it->answered) return;
  if (it->buffer.size() > kMaxRequestBytes) {
    socket->abort();
    return;
  }
  auto request = parseRequest(it->buffer);
  if (!request) return;
  // Marked before answering, so later reads do nothing more.
  it->answered = true;
  requests_.append(*request);
  emit requestReceived();
  if (slow_) {
    // The QPointer becomes null if the socket is deleted while its request is held.
    held_.append({QPointer<QTcpSocket>(socket), *request});
    return;
  }
  answer(socket, *request);
}

void FakeHttpServer::answer(QTcpSocket* socket, const Request& request) {
  if (tricklingHeaders_.contains(request.path())) {
    endlessStreams_.append({request.path(), socket});
    socket->write("HTTP/1.1 200 OK\r\n");
    // The timer is parented to the socket and dies with it; every 50 ms it writes one more
    // 100-byte header, and the head never ends.
    auto* pace = new QTimer(socket);
    connect(pace, &QTimer::timeout, socket, [socket] { socket->write("X-Padding: " + QByteArray(100, 'a') + "\r\n"); });
    pace->start(50);
    return;
  }
  if (endlessHeaders_.contains(request.path())) {
    QByteArray lines;
    while (lines.size() < 64 * 1024) lines += "X-Padding: " + QByteArray(100, 'a') + "\r\n";
    endlessStreams_.append({request.path(), socket});
    socket->write("HTTP/1.1 200 OK\r\n");
    socket->write(lines);
    // Another batch whenever the client has taken most of the last one.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, lines] {
      // Refills only when less than one batch is still queued.
      if (socket->bytesToWrite() < lines.size()) socket->write(lines);
    });
    return;
  }
  // Used when no stored reply matches.
  Reply reply{404, {{"Content-Type", "text/plain"}}, "not found"};
  // The exact target wins over the path, so a reply set for "/a?x=1" beats one set for "/a".
  if (auto it = replies_.find(request.target); it != replies_.end()) {
    reply = *it;
  } else if (auto byPath = replies_.find(request.path()); byPath != replies_.end()) {
    reply = *byPath;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : reply.headers) {
    head += name + ": " + value + "\r\n";
    // When the reply already gives a length or a transfer encoding, no Content-Length is added.
    hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
                name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
  }
  if (!hasLength) head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head);
  // A HEAD request gets the head only, with the body's length still declared.
  if (request.method != "HEAD") socket->write(reply.body);
  // The socket is left open and tracked for openHeldReplies().
  if (reply.staysOpen) {
    openReplies_.append(socket);
    return;
  }
  socket->disconnectFromHost();
}

int FakeHttpServer::openHeldReplies() const {
  int count = 0;
  // Only sockets still connected are counted.
  for (const auto& socket : openReplies_) count += socket && socket->state() == QAbstractSocket::ConnectedState;
  return count;
}

}  // namespace platform::testing
