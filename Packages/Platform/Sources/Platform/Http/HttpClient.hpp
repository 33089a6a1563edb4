#pragma once

#include <QObject>
#include <QCoroTask>

#include <chrono>

#include "Platform/Http/BoundedNetworkAccessManager.hpp"
#include "Platform/Http/HttpRequest.hpp"
#include "Platform/Http/HttpResponse.hpp"

namespace platform {

// The application's HTTP client over QNetworkAccessManager: redirects are followed
// unless they go from HTTPS to HTTP, TLS is verified. Every failure becomes an
// HttpResponse with an error; nothing throws across this border. Lives on the
// thread that created it (the main thread for shared()); send() must be awaited
// there and the client must outlive it. A task keeps running until its reply
// finishes, so callers that may go away cancel through HttpRequest::cancelToken.
//
// Every request has one deadline for the whole exchange, head and body (the
// request's own time-out, and never more than the client's response deadline);
// past it the request fails with HttpError::Timeout, however steadily a server
// trickles bytes. The head's size is capped too: replies are read by our own
// reader (BoundedNetworkAccessManager), as Qt 6.4 bounds neither. (A live
// stream never ends, so the player reads it through the manager with its own
// stall rule instead.) The body is taken from the reply as it arrives into the
// one buffer the response carries (reserved at the declared length when
// within the cap): never held twice. A request may judge its body by the first
// bytes (screenBody) and share a BodyAllowance with others.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  // As long as the default time-out: the replies our callers fetch are small,
  // and a server that has not sent one within a minute is not going to serve us.
  static constexpr std::chrono::milliseconds kDefaultResponseDeadline{60'000};

  explicit HttpClient(QObject* parent = nullptr);
  explicit HttpClient(std::chrono::milliseconds responseDeadline, QObject* parent = nullptr);

  // Created on first use, never destroyed.
  static HttpClient& shared();

  QCoro::Task<HttpResponse> send(HttpRequest request);
  QCoro::Task<HttpResponse> get(QUrl url) { return send(HttpRequest::get(std::move(url))); }

 private:
  BoundedNetworkAccessManager manager_;
  std::chrono::milliseconds responseDeadline_ = kDefaultResponseDeadline;
};

}  // namespace platform
