#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

class CancelToken;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request as HttpClient sends it. The time-out bounds the whole
// exchange, from the connection to the body's last byte (60 s unless a caller
// says otherwise, capped by the client's response deadline): past it the
// request fails with HttpError::Timeout however the bytes trickle in, so a
// caller with a large body cap sets a time-out its whole body fits in. The
// method must be a token, or the request is refused as invalid.
struct HttpRequest {
  static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

  QUrl url;
  QByteArray method = "GET";
  HttpHeaders headers;
  QByteArray body;
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // Bodies longer than this fail with HttpError::BodyTooLarge instead of being buffered.
  std::optional<qint64> maxBodyBytes;
  // When set and cancelled, the request is aborted and answers HttpError::Cancelled.
  std::shared_ptr<CancelToken> cancelToken;

  static HttpRequest get(QUrl url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
  }
  HttpRequest& header(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
  }
};

}  // namespace platform
