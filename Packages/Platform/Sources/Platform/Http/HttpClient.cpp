#include "Platform/Http/HttpClient.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

#include "Platform/Concurrency/CancelToken.hpp"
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
  response.body = reply->readAll();
  if (request.maxBodyBytes && response.body.size() > *request.maxBodyBytes) {
    co_return failure(HttpError::BodyTooLarge, QStringLiteral("body too large"));
  }
  co_return response;
}

}  // namespace platform
