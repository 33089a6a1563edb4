#include "Platform/Http/HttpClient.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/BodyAllowance.hpp"
#include "Platform/Http/HttpSyntax.hpp"

namespace platform {

namespace {

// Qt reports 4xx/5xx replies as errors (400 as an invalid operation); they are
// HTTP responses to us. Other protocol errors (a broken body) are failures even
// though a status had arrived.
bool isHttpStatusError(QNetworkReply::NetworkError error, const QVariant& status) {
  if (!status.isValid() || status.toInt() < 400) return false;
  return error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

HttpResponse failure(HttpError error, QString message) {
  HttpResponse response;
  response.error = error;
  response.errorMessage = std::move(message);
  return response;
}

// Moves a reply's body into one buffer as it arrives: screens its first bytes,
// and past the allowance's free bytes reads on only with room in it (the reply
// meanwhile reads no more than kWaitingBytes from its socket). The screen goes
// first: a body's free bytes are read and judged before it waits for room, so
// one that is refused is refused at once, however full the allowance.
struct BodyReader {
  static constexpr qint64 kWaitingBytes = 64 * 1024;

  BodyReader(QNetworkReply* reply, const HttpRequest& request, std::shared_ptr<HttpError> aborted)
      : reply(reply),
        screen(request.screenBody),
        allowance(request.maxBodyBytes ? request.bodyAllowance : nullptr),
        cap(request.maxBodyBytes.value_or(-1)),
        aborted(std::move(aborted)) {}

  void pump() {
    if (!reply || waiting || *aborted != HttpError::None) return;
    while (reply && reply->bytesAvailable() > 0 && *aborted == HttpError::None) {
      // Bytes still to be screened before the body needs room.
      const qint64 free = screen && allowance ? allowance->freeBytes() - bytes.size() : 0;
      if (!hold && allowance && free <= 0 && !takeRoom()) return;
      readAvailable(free > 0 ? free : -1);
      if (screen && !screenBody()) return;
    }
  }

  // The rest, once the reply has finished.
  void drain() {
    while (reply && reply->bytesAvailable() > 0) readAvailable();
    if (reply) reply->setReadBufferSize(0);
  }

  // The body's length as far as it can be told: declared, else the cap once
  // past the free bytes.
  qint64 expectedLength() const {
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    if (declared && length <= cap) return length;
    return bytes.size() + reply->bytesAvailable() > allowance->freeBytes() ? cap : 0;
  }

  // False while the allowance has no room for this body.
  bool takeRoom() {
    const qint64 length = expectedLength();
    if (length <= allowance->freeBytes()) return true;
    hold = allowance->tryTake(length);
    if (hold) {
      bytes.reserve(length);
      reply->setReadBufferSize(0);
      return true;
    }
    waiting = true;
    reply->setReadBufferSize(kWaitingBytes);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(allowance.get(), &BodyAllowance::freed, reply, [this, connection] {
      QObject::disconnect(*connection);
      waiting = false;
      pump();
    });
    return false;
  }

  // What the reply holds, or no more than `limit` of it when that is not -1.
  void readAvailable(qint64 limit = -1) {
    const qint64 available = limit < 0 ? reply->bytesAvailable() : std::min(limit, reply->bytesAvailable());
    if (available <= 0) return;
    // Without a declared length, reserved as the body grows, never past the cap.
    if (bytes.capacity() < bytes.size() + available && cap > 0) {
      bytes.reserve(qsizetype(std::min(cap + 1, std::max<qint64>(2 * bytes.capacity(), bytes.size() + available))));
    }
    const qsizetype before = bytes.size();
    bytes.resize(before + qsizetype(available));
    const qint64 got = reply->read(bytes.data() + before, available);
    bytes.resize(before + qsizetype(std::max<qint64>(got, 0)));
  }

  // False when the first bytes refused the body (the reply is then aborted).
  bool screenBody() {
    switch (screen(QByteArrayView(bytes))) {
      case HttpRequest::BodyVerdict::needMore:
        return true;
      case HttpRequest::BodyVerdict::accept:
        screen = nullptr;
        return true;
      case HttpRequest::BodyVerdict::refuse:
        screen = nullptr;
        *aborted = HttpError::BodyRefused;
        reply->abort();
        return false;
    }
    return true;
  }

  QPointer<QNetworkReply> reply;
  std::function<HttpRequest::BodyVerdict(QByteArrayView)> screen;
  std::shared_ptr<BodyAllowance> allowance;
  qint64 cap = -1;
  std::shared_ptr<HttpError> aborted;
  QByteArray bytes;
  std::shared_ptr<void> hold;
  bool waiting = false;
};

}  // namespace

HttpClient::HttpClient(QObject* parent) : HttpClient(kDefaultResponseDeadline, parent) {}

HttpClient::HttpClient(std::chrono::milliseconds responseDeadline, QObject* parent)
    : QObject(parent), responseDeadline_(responseDeadline) {
  manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient& HttpClient::shared() {
  static auto* instance = new HttpClient();
  return *instance;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  if (!request.url.isValid() || request.url.isRelative()) {
    co_return failure(HttpError::InvalidRequest, QStringLiteral("invalid URL"));
  }
  if (!isHttpToken(std::string_view(request.method.constData(), static_cast<std::size_t>(request.method.size())))) {
    co_return failure(HttpError::InvalidRequest, QStringLiteral("invalid method"));
  }
  if (request.cancelToken && request.cancelToken->isCancelled()) {
    co_return failure(HttpError::Cancelled, QStringLiteral("cancelled"));
  }

  QNetworkRequest networkRequest(request.url);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);

  QNetworkReply* reply = manager_.sendCustomRequest(networkRequest, request.method, request.body);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

  // Why we aborted, if we did: the reply reports every abort as OperationCanceledError.
  auto aborted = std::make_shared<HttpError>(HttpError::None);
  QPointer<QNetworkReply> guard(reply);
  if (request.maxBodyBytes) {
    const qint64 cap = *request.maxBodyBytes;
    auto check = [guard, aborted, cap](qint64 size) {
      if (guard && size > cap && *aborted == HttpError::None) {
        *aborted = HttpError::BodyTooLarge;
        guard->abort();
      }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, check] {
      bool ok = false;
      const qint64 declared = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
      if (ok) check(declared);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64) { check(received); });
  }
  // The body is taken from the reply as it arrives, into one buffer that becomes
  // the response's: never held twice.
  auto body = std::make_shared<BodyReader>(reply, request, aborted);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [body] { body->pump(); });
  // One deadline for the whole exchange, head and body: a timer restarted by
  // every byte would let a server trickling either hold the request for ever.
  const auto deadline = request.timeout.count() > 0 ? std::min(request.timeout, responseDeadline_) : responseDeadline_;
  auto* deadlineTimer = new QTimer(reply);
  deadlineTimer->setSingleShot(true);
  // A coarse timer may fire 5 % early: a 1 s time-out would end at 950 ms.
  deadlineTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(deadlineTimer, &QTimer::timeout, reply, [guard, aborted] {
    if (guard && *aborted == HttpError::None) {
      *aborted = HttpError::Timeout;
      guard->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, deadlineTimer, &QTimer::stop);
  deadlineTimer->start(deadline);
  if (request.cancelToken) {
    QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, reply, [guard, aborted] {
      if (guard && *aborted == HttpError::None) {
        *aborted = HttpError::Cancelled;
        guard->abort();
      }
    });
  }

  co_await reply;

  if (*aborted == HttpError::BodyTooLarge) co_return failure(HttpError::BodyTooLarge, QStringLiteral("body too large"));
  if (*aborted == HttpError::Cancelled) co_return failure(HttpError::Cancelled, QStringLiteral("cancelled"));
  if (*aborted == HttpError::BodyRefused) co_return failure(HttpError::BodyRefused, QStringLiteral("body refused"));
  if (*aborted == HttpError::Timeout) {
    co_return failure(HttpError::Timeout, QStringLiteral("no complete response within the deadline"));
  }

  const auto error = reply->error();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    co_return failure(HttpError::Timeout, reply->errorString());
  }
  if (error != QNetworkReply::NoError && !isHttpStatusError(error, status)) {
    co_return failure(HttpError::Transport, reply->errorString());
  }

  HttpResponse response;
  response.statusCode = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.append({name, value});
  // What the reply still holds: read even while waiting for room, as it is held already.
  body->drain();
  if (request.maxBodyBytes && body->bytes.size() > *request.maxBodyBytes) {
    co_return failure(HttpError::BodyTooLarge, QStringLiteral("body too large"));
  }
  response.body = std::move(body->bytes);
  response.bodyHold = std::move(body->hold);
  co_return response;
}

}  // namespace platform
