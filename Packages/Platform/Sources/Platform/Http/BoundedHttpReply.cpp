#include "Platform/Http/BoundedHttpReply.hpp"

#include <QHash>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Platform/Http/HttpResponseHead.hpp"
#include "Platform/Http/HttpSyntax.hpp"

namespace platform {

namespace {

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
      return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
      return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
      return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
      return QNetworkReply::SslHandshakeFailedError;
    default:
      return QNetworkReply::UnknownNetworkError;
  }
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

bool isRequestToken(const QByteArray& text) {
  return isHttpToken(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

bool isSafeRequestFieldValue(const QByteArray& value) {
  return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isSecure(const QUrl& url) { return url.scheme() == QLatin1String("https"); }

int portOf(const QUrl& url) { return url.port(isSecure(url) ? 443 : 80); }

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

}  // namespace

BoundedHttpReply::BoundedHttpReply(QNetworkAccessManager& manager, QNetworkAccessManager::Operation operation,
                                   QByteArray verb, const QNetworkRequest& request, QByteArray body, QObject* parent)
    : QNetworkReply(parent),
      manager_(&manager),
      verb_(std::move(verb)),
      requestBody_(std::move(body)),
      currentUrl_(request.url()),
      redirectsLeft_(request.maximumRedirectsAllowed()) {
  setRequest(request);
  setUrl(request.url());
  setOperation(operation);
  QNetworkReply::setReadBufferSize(0);
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  transferTimer_.setSingleShot(true);
  connect(&transferTimer_, &QTimer::timeout, this, &BoundedHttpReply::abort);
  // Like Qt's replies: nothing is reported before the caller has connected.
  QMetaObject::invokeMethod(this, &BoundedHttpReply::startExchange, Qt::QueuedConnection);
}

BoundedHttpReply::~BoundedHttpReply() { stopNetwork(); }

void BoundedHttpReply::startExchange() {
  if (isFinished()) return;
  stopNetwork();
  phase_ = Phase::Connecting;
  socketClosed_ = false;
  decoder_.emplace(verb_ == "HEAD");
  body_.clear();
  received_ = 0;
  // The method goes on the request line as it is: a space, CR or LF in it would split that line.
  if (!isRequestToken(verb_)) {
    fail(ProtocolInvalidOperationError, QStringLiteral("invalid request method"));
    return;
  }
  if (currentUrl_.host().isEmpty()) {
    fail(HostNotFoundError, QStringLiteral("Host not found"));
    return;
  }

  QSslSocket* secure = isSecure(currentUrl_) ? new QSslSocket(this) : nullptr;
  socket_ = secure != nullptr ? secure : new QTcpSocket(this);
  // Bounds what is read ahead; for TLS also what is decrypted ahead.
  socket_->setReadBufferSize(kSocketReadBufferBytes);
  const QNetworkProxy proxy = proxyFor(currentUrl_);
  // Plain HTTP goes to an HTTP proxy as a request for the whole URL; HTTPS
  // (and SOCKS) through the socket's tunnel, TLS still end to end.
  viaHttpProxy_ = !secure && proxy.type() == QNetworkProxy::HttpProxy;
  socket_->setProxy(viaHttpProxy_ ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
  const auto sendRequest = [this] {
    restartTransferTimer();
    phase_ = Phase::Head;
    socket_->write(requestBytes());
  };
  if (secure != nullptr) {
    connect(secure, &QSslSocket::connected, this, [this] { restartTransferTimer(); });
    connect(secure, &QSslSocket::encrypted, this, sendRequest);
  } else {
    connect(socket_, &QTcpSocket::connected, this, sendRequest);
  }
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] { restartTransferTimer(); });
  connect(socket_, &QTcpSocket::readyRead, this, &BoundedHttpReply::onSocketData);
  connect(socket_, &QTcpSocket::disconnected, this, [this] {
    socketClosed_ = true;
    onSocketData();
  });
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError && phase_ != Phase::Connecting) {
      socketClosed_ = true;  // the end of a body sent without a length, or a reply cut short
      onSocketData();
      return;
    }
    fail(networkError(error), socket_->errorString());
  });
  restartTransferTimer();
  const auto port = static_cast<quint16>(portOf(currentUrl_));
  if (secure != nullptr) {
    // Certificate and host name are checked against the request's configuration
    // (the system's authorities unless a caller set others); any error fails the handshake.
    secure->setSslConfiguration(request().sslConfiguration());
    secure->connectToHostEncrypted(currentUrl_.host(), port);
  } else if (viaHttpProxy_) {
    socket_->connectToHost(proxy.hostName(), proxy.port());
  } else {
    socket_->connectToHost(currentUrl_.host(), port);
  }
}

// The proxy Qt's own manager would use for `url`: its own, else the one its
// factory (or the application's, the system's when enabled) names first.
QNetworkProxy BoundedHttpReply::proxyFor(const QUrl& url) {
  QNetworkProxy proxy = manager_ ? manager_->proxy() : QNetworkProxy();
  if (proxy.type() == QNetworkProxy::DefaultProxy) {
    const QNetworkProxyQuery query(url);
    const QList<QNetworkProxy> proxies = manager_ && manager_->proxyFactory() != nullptr
                                             ? manager_->proxyFactory()->queryProxy(query)
                                             : QNetworkProxyFactory::proxyForQuery(query);
    proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
  }
  if (proxy.type() == QNetworkProxy::HttpCachingProxy) proxy.setType(QNetworkProxy::HttpProxy);
  proxyUser_ = proxy.user();
  proxyPassword_ = proxy.password();
  return proxy;
}

QByteArray BoundedHttpReply::requestBytes() const {
  QByteArray target = currentUrl_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (!target.startsWith('/')) target.prepend('/');
  if (viaHttpProxy_)
    target = currentUrl_.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
  QByteArray host = currentUrl_.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (currentUrl_.port() != -1 && currentUrl_.port() != (isSecure(currentUrl_) ? 443 : 80)) {
    host += ':' + QByteArray::number(currentUrl_.port());
  }

  QByteArray bytes = verb_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (viaHttpProxy_ && !proxyUser_.isEmpty()) {
    bytes += "Proxy-Authorization: Basic " + (proxyUser_ + ':' + proxyPassword_).toUtf8().toBase64() + "\r\n";
  }
  bool hasUserAgent = false;
  // Credentials stay with the origin they were meant for; a body's type goes with the body.
  const bool crossOrigin = !sameOrigin(currentUrl_, request().url());
  for (const QByteArray& name : request().rawHeaderList()) {
    const QByteArray lower = name.toLower();
    // Framing and connection fields are ours to set.
    if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "transfer-encoding" ||
        lower == "proxy-authorization") {
      continue;
    }
    if (crossOrigin && (lower == "authorization" || lower == "cookie")) continue;
    if (bodyDropped_ && lower == "content-type") continue;
    const QByteArray value = request().rawHeader(name);
    if (!isRequestToken(name) || !isSafeRequestFieldValue(value)) continue;
    hasUserAgent = hasUserAgent || lower == "user-agent";
    bytes += name + ": " + value + "\r\n";
  }
  if (!hasUserAgent) bytes += "User-Agent: Mozilla/5.0\r\n";  // what Qt sends by default
  if (!requestBody_.isEmpty() || verb_ == "POST" || verb_ == "PUT") {
    bytes += "Content-Length: " + QByteArray::number(requestBody_.size()) + "\r\n";
  }
  bytes += "Connection: close\r\n\r\n";
  return bytes + requestBody_;
}

void BoundedHttpReply::onSocketData() {
  if (socket_ == nullptr || isFinished()) return;
  // A slot may delete this reply while the head is read.
  QPointer<BoundedHttpReply> self(this);
  if (phase_ == Phase::Head) readHead();
  if (self && socket_ != nullptr && phase_ == Phase::Body) readBody();
}

void BoundedHttpReply::readHead() {
  while (phase_ == Phase::Head) {
    const QByteArray more = socket_->read(kSocketReadBufferBytes);
    if (more.isEmpty()) {
      if (socketClosed_) fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
      return;
    }
    restartTransferTimer();
    // The decoder keeps at most one byte past the head's cap.
    std::string_view input(more.constData(), static_cast<std::size_t>(more.size()));
    std::string none;
    const auto outcome = decoder_->feed(input, none);
    if (outcome == HttpResponseDecoder::Outcome::Invalid) {
      fail(ProtocolFailure, QString::fromStdString(decoder_->error()));
      return;
    }
    if (outcome == HttpResponseDecoder::Outcome::Head) {
      onHead(more.right(static_cast<qsizetype>(input.size())));
      return;
    }
  }
}

void BoundedHttpReply::onHead(QByteArray leftover) {
  const HttpResponseHead& head = decoder_->head();
  setAttribute(QNetworkRequest::HttpStatusCodeAttribute, head.statusCode);
  setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(head.reasonPhrase));
  // Only this response's fields (not a redirect's before it); repeated ones
  // are joined, as Qt does (cookies line by line), in one pass: a head may
  // carry up to HttpResponseHead::kMaxFields of them.
  clearRawHeaders();
  QList<std::pair<QByteArray, QByteArray>> fields;
  QHash<QByteArray, qsizetype> indexByName;
  for (const auto& [name, value] : head.fields) {
    const QByteArray key = QByteArray::fromStdString(name);
    const QByteArray lower = key.toLower();
    const auto found = indexByName.constFind(lower);
    if (found == indexByName.cend()) {
      indexByName.insert(lower, fields.size());
      fields.append({key, QByteArray::fromStdString(value)});
    } else {
      QByteArray& joined = fields[*found].second;
      joined += lower == "set-cookie" ? "\n" : ", ";
      joined += QByteArray::fromStdString(value);
    }
  }
  for (const auto& [name, value] : fields) setRawHeader(name, value);
  if (isRedirect(head.statusCode)) {
    if (const auto location = head.field("Location")) {
      setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                   QUrl::fromEncoded(QByteArray::fromStdString(std::string(*location)), QUrl::TolerantMode));
    }
    if (followRedirect(head)) return;
  }

  phase_ = Phase::Body;

  QPointer<BoundedHttpReply> self(this);
  emit metaDataChanged();
  if (!self || isFinished()) return;
  if (!consume(std::string_view(leftover.constData(), static_cast<std::size_t>(leftover.size())))) return;
  if (!body_.isEmpty()) {
    // readyRead first, as Qt's replies: a progress slot then sees the data it reports as readable.
    emit readyRead();
    if (!self || isFinished()) return;
    emit downloadProgress(received_, totalBytes());
    if (!self || isFinished()) return;
  }
  readBody();
}

bool BoundedHttpReply::followRedirect(const HttpResponseHead& head) {
  const auto location = head.field("Location");
  if (!location) return false;
  const QVariant requested = request().attribute(QNetworkRequest::RedirectPolicyAttribute);
  const int policy = requested.isValid() ? requested.toInt()
                                         : static_cast<int>(manager_ ? manager_->redirectPolicy()
                                                                     : QNetworkRequest::ManualRedirectPolicy);
  if (policy == QNetworkRequest::ManualRedirectPolicy || policy == QNetworkRequest::UserVerifiedRedirectPolicy) {
    return false;
  }
  const QUrl target =
      currentUrl_.resolved(QUrl::fromEncoded(QByteArray::fromStdString(std::string(*location)), QUrl::TolerantMode));
  if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
    fail(ProtocolUnknownError, QStringLiteral("redirect to an unsupported address"));
    return true;
  }
  if (redirectsLeft_ <= 0) {
    fail(TooManyRedirectsError, QStringLiteral("Too many redirects"));
    return true;
  }
  if (policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin(target, currentUrl_)) {
    fail(InsecureRedirectError, QStringLiteral("Insecure redirect"));
    return true;
  }
  if (isSecure(currentUrl_) && !isSecure(target)) {
    fail(InsecureRedirectError, QStringLiteral("Insecure redirect"));
    return true;
  }
  --redirectsLeft_;
  const int status = head.statusCode;
  if ((status == 303 && verb_ != "HEAD") || ((status == 301 || status == 302) && verb_ == "POST")) {
    verb_ = "GET";
    requestBody_.clear();
    bodyDropped_ = true;
  }
  stopNetwork();
  currentUrl_ = target;
  setUrl(target);
  QPointer<BoundedHttpReply> self(this);
  emit redirected(target);
  if (!self || isFinished()) return true;
  QMetaObject::invokeMethod(this, &BoundedHttpReply::startExchange, Qt::QueuedConnection);
  return true;
}

// Moves body bytes from the socket into body_ while there is room for them.
void BoundedHttpReply::readBody() {
  QPointer<BoundedHttpReply> self(this);
  const qint64 before = received_;
  while (phase_ == Phase::Body && !decoder_->isDone() && socket_ != nullptr) {
    const qint64 limit = readBufferSize();
    qint64 room = limit > 0 ? limit - body_.size() : kSocketReadBufferBytes;
    if (const auto length = decoder_->contentLength()) room = std::min(room, static_cast<qint64>(*length) - received_);
    // Only what the socket holds, into a buffer of that size: read(room) would
    // allocate all of `room` (rounded up) for every few bytes that came, and a
    // block that large is mapped and unmapped afresh under AddressSanitizer.
    room = std::min(room, socket_->bytesAvailable());
    if (room <= 0) break;
    QByteArray raw(room, Qt::Uninitialized);
    const qint64 got = socket_->read(raw.data(), room);
    if (got <= 0) break;
    restartTransferTimer();
    if (!consume(std::string_view(raw.constData(), static_cast<std::size_t>(got)))) return;
  }
  if (received_ != before) {
    emit readyRead();
    if (!self || isFinished()) return;
    emit downloadProgress(received_, totalBytes());
    if (!self || isFinished()) return;
  }
  if (decoder_->isDone()) {
    complete();
  } else if (socketClosed_ && socket_ != nullptr && socket_->bytesAvailable() == 0) {
    // Without a length or chunks the body ends with the connection; otherwise it was cut short.
    if (decoder_->finish() == HttpResponseDecoder::Outcome::Done) {
      complete();
    } else {
      fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
    }
  }
}

// Appends the body bytes `raw` carries; false (and failed) when they break the framing.
bool BoundedHttpReply::consume(std::string_view raw) {
  std::string data;
  const auto outcome = decoder_->feed(raw, data);
  body_.append(data.data(), static_cast<qsizetype>(data.size()));
  received_ += static_cast<qint64>(data.size());
  if (outcome == HttpResponseDecoder::Outcome::Invalid) {
    fail(ProtocolFailure, QString::fromStdString(decoder_->error()));
    return false;
  }
  return true;
}

qint64 BoundedHttpReply::totalBytes() const {
  const auto length = decoder_->contentLength();
  return length ? static_cast<qint64>(*length) : -1;
}

void BoundedHttpReply::schedulePump() {
  if (pumpScheduled_ || phase_ != Phase::Body) return;
  pumpScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pumpScheduled_ = false;
        onSocketData();
      },
      Qt::QueuedConnection);
}

void BoundedHttpReply::clearRawHeaders() {
  // A null value removes the field.
  for (const QByteArray& name : rawHeaderList()) setRawHeader(name, QByteArray());
}

void BoundedHttpReply::fail(NetworkError error, const QString& message) {
  if (isFinished()) return;
  stopNetwork();
  phase_ = Phase::Done;
  setError(error, message);
  QPointer<BoundedHttpReply> self(this);
  emit errorOccurred(error);
  if (!self || isFinished()) return;
  setFinished(true);
  emit finished();
}

void BoundedHttpReply::complete() {
  if (isFinished()) return;
  stopNetwork();
  phase_ = Phase::Done;
  setFinished(true);
  emit finished();
}

void BoundedHttpReply::stopNetwork() {
  transferTimer_.stop();
  if (socket_ != nullptr) {
    socket_->disconnect(this);
    socket_->abort();
    // Not a child any more: a slot that deletes this reply may run inside one of the socket's signals.
    socket_->setParent(nullptr);
    socket_->deleteLater();
    socket_ = nullptr;
  }
}

void BoundedHttpReply::restartTransferTimer() {
  const int timeout =
      request().transferTimeout() > 0 ? request().transferTimeout() : (manager_ ? manager_->transferTimeout() : 0);
  if (timeout > 0) transferTimer_.start(timeout);
}

void BoundedHttpReply::abort() {
  if (isFinished()) return;
  fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// As Qt's replies do: a reply closed before its end reports it as cancelled and finishes.
void BoundedHttpReply::close() {
  QNetworkReply::close();
  if (!isFinished()) fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 BoundedHttpReply::bytesAvailable() const { return QNetworkReply::bytesAvailable() + body_.size(); }

void BoundedHttpReply::setReadBufferSize(qint64 size) {
  QNetworkReply::setReadBufferSize(size);
  schedulePump();
}

qint64 BoundedHttpReply::readData(char* data, qint64 maxSize) {
  if (body_.isEmpty()) return isFinished() ? -1 : 0;
  const qint64 count = std::min<qint64>(maxSize, body_.size());
  std::memcpy(data, body_.constData(), static_cast<std::size_t>(count));
  body_.remove(0, static_cast<qsizetype>(count));
  // Room again: the socket may be read further.
  if (readBufferSize() > 0) schedulePump();
  return count;
}

}  // namespace platform
