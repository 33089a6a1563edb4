#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

#include "Platform/Http/ChunkedBodyDecoder.hpp"

class QTcpSocket;

namespace platform {

struct HttpResponseHead;

// A QNetworkReply for unencrypted "http:" that reads the response itself
// instead of through Qt's HTTP thread. Qt 6.4 reads such responses from an
// unbuffered socket a byte at a time and leaves that loop only when the socket
// runs dry: a server sending header lines faster than that keeps the thread
// (shared by every request of its manager) in the loop for good, so neither an
// abort nor any later request is ever served, and the header it collects grows
// without end. Here the head is capped (HttpResponseHead::kMaxBytes), each read
// is bounded and returns to the event loop, and abort() closes the socket.
//
// Made by BoundedNetworkAccessManager; lives on the manager's thread with the
// socket it owns; one connection per exchange ("Connection: close"). Follows
// redirects as the request's (or the manager's) policy allows; one to "https:"
// continues as an ordinary Qt reply whose data this one passes on. Honours the
// transfer time-out (abort, as Qt does) and the read buffer size: while it is
// full the socket is not read and TCP holds the server back. Every status is a
// response, not an error. Bodies are not decompressed, so no Accept-Encoding is sent.
class PlainHttpReply : public QNetworkReply {
  Q_OBJECT
 public:
  // How much the socket buffers ahead of the reply's own buffer.
  static constexpr qint64 kSocketReadBufferBytes = 64 * 1024;

  PlainHttpReply(QNetworkAccessManager& manager, QNetworkAccessManager::Operation operation, QByteArray verb,
                 const QNetworkRequest& request, QByteArray body, QObject* parent = nullptr);
  ~PlainHttpReply() override;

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
  void onHead(const HttpResponseHead& head, QByteArray leftover);
  bool followRedirect(const HttpResponseHead& head);
  void readBody();
  bool consume(std::string_view raw);
  void schedulePump();
  void delegateTo(QNetworkReply* reply);
  void copyMetaData(const QNetworkReply& from);
  void clearRawHeaders();
  void fail(NetworkError error, const QString& message);
  void complete();
  void stopNetwork();
  void restartTransferTimer();

  QPointer<QNetworkAccessManager> manager_;
  QByteArray verb_;
  QByteArray requestBody_;
  QUrl currentUrl_;
  int redirectsLeft_ = 0;
  QTcpSocket* socket_ = nullptr;
  QPointer<QNetworkReply> delegate_;  // after a redirect to "https:"
  QTimer transferTimer_;
  Phase phase_ = Phase::Connecting;
  bool socketClosed_ = false;
  bool pumpScheduled_ = false;
  QByteArray head_;             // bytes read while the head is incomplete
  qsizetype headScanFrom_ = 0;  // where to look for its end next
  QByteArray body_;             // decoded, not yet read by the caller
  qint64 received_ = 0;
  std::optional<qint64> contentLength_;
  std::optional<ChunkedBodyDecoder> chunked_;
  bool bodyDone_ = false;
};

}  // namespace platform
