#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "Platform/Http/HttpRequest.hpp"

namespace platform::testing {

// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address: a second
// host), port 0, for tests: answers each request
// with the recorded reply for its path (query included first, then the path
// alone), 404 otherwise, and records what it received. One reply per connection
// (Connection: close). With slow replies on, requests are read and recorded but
// answered only when slow replies are switched off again (or never), so clients'
// time-outs can be tested without sleeping. Runs on the creating thread's event loop.
class FakeHttpServer : public QObject {
  Q_OBJECT
 public:
  struct Reply {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    // The connection stays open after the body, as a server's does while the
    // rest of a longer declared body is still to come (it never comes).
    bool staysOpen = false;
  };
  struct Request {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    HttpHeaders headers;
    QByteArray body;
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    std::optional<QByteArray> header(QByteArrayView name) const;
  };

  explicit FakeHttpServer(QObject* parent = nullptr);
  // On `address`, one of 127.0.0.0/8 (every one of them reaches the loopback interface).
  explicit FakeHttpServer(const QHostAddress& address, QObject* parent = nullptr);
  ~FakeHttpServer() override;

  quint16 port() const { return server_.serverPort(); }
  // http://<address>:<port><path>
  QUrl url(const QString& path = QStringLiteral("/")) const;

  void setReply(const QByteArray& path, Reply reply);
  void setReply(const QByteArray& path, int status, QByteArray body, QByteArray contentType = "application/json");
  // A reply whose body is a recorded file (for example beside the tests).
  bool setReplyFromFile(const QByteArray& path, const QString& filePath, QByteArray contentType = "application/json");

  void setSlowReplies(bool slow);
  // Requests for this path get a status line and then header lines without
  // end, as fast as the client reads them. Switched off, the server closes those
  // streams and answers later requests with the recorded reply.
  void setEndlessHeaders(const QByteArray& path, bool endless = true);
  // The same, but a header line at a time every 50 ms: a head that stays far
  // below any size cap however long it runs. Switched off like the above.
  void setTricklingHeaders(const QByteArray& path);
  // Endless-header replies whose client is still connected.
  int openEndlessStreams() const;
  // Replies that stay open and whose client is still connected.
  int openHeldReplies() const;

  const QList<Request>& requests() const { return requests_; }
  int requestCount(const QByteArray& path) const;

 signals:
  void requestReceived();

 private:
  struct Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
  };
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const Request& request);

  QTcpServer server_;
  QHash<QByteArray, Reply> replies_;
  QSet<QByteArray> endlessHeaders_;
  QSet<QByteArray> tricklingHeaders_;
  QList<std::pair<QByteArray, QPointer<QTcpSocket>>> endlessStreams_;
  QList<Request> requests_;
  QHash<QTcpSocket*, Connection> connections_;
  QList<std::pair<QPointer<QTcpSocket>, Request>> held_;
  QList<QPointer<QTcpSocket>> openReplies_;
  bool slow_ = false;
};

}  // namespace platform::testing
