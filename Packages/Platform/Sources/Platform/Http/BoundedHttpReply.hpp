#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

#include "Platform/Http/HttpResponseDecoder.hpp"

class QNetworkProxy;
class QTcpSocket;

namespace platform {

// A QNetworkReply for "http:" and "https:" that reads the response itself
// instead of through Qt's HTTP thread. Qt 6.4 has no limit on a response head
// and reports none of its bytes while they arrive: a server sending header
// lines for ever costs memory for as long as the request runs (over TLS about
// 45 MB/s on loopback), and unencrypted it is worse: Qt reads that socket a
// byte at a time and leaves its read loop only when the socket runs dry, so the
// thread (shared by every request of its manager) never sees an abort or a
// later request again. Here the head is capped (HttpResponseHead::kMaxBytes
// and kMaxFields), each read is bounded and returns to the event loop, and
// abort() closes the socket. HttpResponseDecoder frames the response; what it
// refuses is a ProtocolFailure. A method that is no token is refused
// (ProtocolInvalidOperationError) before anything is sent; request fields
// whose name is no token or whose value holds a CR, LF or NUL are left out.
//
// Made by BoundedNetworkAccessManager; lives on the manager's thread with the
// socket it owns; HTTP/1.1, one connection per exchange ("Connection: close").
// TLS is verified as Qt does (the request's SSL configuration, the peer's
// certificate and name). Follows redirects as the request's (or the manager's)
// policy allows, never from HTTPS to HTTP. Goes through the proxy Qt would use
// (the manager's, else the application's or system's): plain HTTP as a request
// for the whole URL, HTTPS tunnelled. Honours the transfer time-out (abort, as
// Qt does) and the read buffer size: while it is full the socket is not read
// and TCP holds the server back. Every status is a response, not an error.
// Bodies are not decompressed, so no Accept-Encoding is sent.
class BoundedHttpReply : public QNetworkReply {
  Q_OBJECT
 public:
  // How much the socket buffers ahead of the reply's own buffer.
  static constexpr qint64 kSocketReadBufferBytes = 64 * 1024;

  BoundedHttpReply(QNetworkAccessManager& manager, QNetworkAccessManager::Operation operation, QByteArray verb,
                   const QNetworkRequest& request, QByteArray body, QObject* parent = nullptr);
  ~BoundedHttpReply() override;

  void abort() override;
  void close() override;
  qint64 bytesAvailable() const override;
  bool isSequential() const override { return true; }
  void setReadBufferSize(qint64 size) override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  enum class Phase { Connecting, Head, Body, Done };

  void startExchange();
  QByteArray requestBytes() const;
  void onSocketData();
  void readHead();
  void onHead(QByteArray leftover);
  bool followRedirect(const HttpResponseHead& head);
  void readBody();
  bool consume(std::string_view raw);
  qint64 totalBytes() const;  // the declared body length, -1 when none
  void schedulePump();
  void clearRawHeaders();
  void fail(NetworkError error, const QString& message);
  void complete();
  void stopNetwork();
  void restartTransferTimer();
  QNetworkProxy proxyFor(const QUrl& url);

  QPointer<QNetworkAccessManager> manager_;
  QByteArray verb_;
  QByteArray requestBody_;
  bool bodyDropped_ = false;  // a redirect turned the request into a GET
  QUrl currentUrl_;
  int redirectsLeft_ = 0;
  QTcpSocket* socket_ = nullptr;  // a QSslSocket for "https:"
  bool viaHttpProxy_ = false;     // a plain request sent to an HTTP proxy
  QString proxyUser_;
  QString proxyPassword_;
  QTimer transferTimer_;
  Phase phase_ = Phase::Connecting;
  bool socketClosed_ = false;
  bool pumpScheduled_ = false;
  std::optional<HttpResponseDecoder> decoder_;  // one per exchange
  QByteArray body_;                             // decoded, not yet read by the caller
  qint64 received_ = 0;
};

}  // namespace platform
