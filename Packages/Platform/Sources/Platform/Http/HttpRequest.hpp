#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

class BodyAllowance;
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

  enum class BodyVerdict { needMore, accept, refuse };
  // Judges the body from its first bytes: called with the body so far (from
  // its start) each time more of it arrives, until it answers other than
  // needMore. refuse ends the exchange at once (HttpError::BodyRefused), the
  // rest unread. It may go on from where its last call stopped: one screen
  // judges one body.
  std::function<BodyVerdict(QByteArrayView start)> screenBody;
  // With maxBodyBytes: a body longer than the allowance's free bytes is read
  // on only once the allowance has room for it (see BodyAllowance); its
  // screen first sees those free bytes, so a body it refuses never waits.
  std::shared_ptr<BodyAllowance> bodyAllowance;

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
