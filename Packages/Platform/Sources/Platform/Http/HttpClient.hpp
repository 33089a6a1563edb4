#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QCoroTask>

#include "Platform/Http/HttpRequest.hpp"
#include "Platform/Http/HttpResponse.hpp"

namespace platform {

// The application's HTTP client over QNetworkAccessManager: redirects are followed
// unless they go from HTTPS to HTTP, TLS is verified. Every failure becomes an
// HttpResponse with an error; nothing throws across this border. Lives on the
// thread that created it (the main thread for shared()); send() must be awaited
// there and the client must outlive it. A task keeps running until its reply
// finishes, so callers that may go away cancel through HttpRequest::cancelToken.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  explicit HttpClient(QObject* parent = nullptr);

  // Created on first use, never destroyed.
  static HttpClient& shared();

  QCoro::Task<HttpResponse> send(HttpRequest request);
  QCoro::Task<HttpResponse> get(QUrl url) { return send(HttpRequest::get(std::move(url))); }

 private:
  QNetworkAccessManager manager_;
};

}  // namespace platform
