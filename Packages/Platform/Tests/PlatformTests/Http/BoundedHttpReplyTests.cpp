/*
 * Tests the reply that BoundedNetworkAccessManager returns, against a local TCP server that
 * answers with exact, hand-written bytes. ScriptedServer gathers each connection's request and
 * calls its respond function once the request head is complete. writeAndClose builds the most
 * common response: fixed bytes, then hang up. fetch runs a GET until `finished` and records what a
 * caller would see. The tests cover body framing, the field cap and how repeated fields join,
 * endless interim heads, close() and deletion from inside the reply's signals, request framing and
 * custom methods, signal order, redirects and an HTTP proxy.
 */
#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include "Platform/Http/BoundedNetworkAccessManager.hpp"
#include "Platform/Http/HttpResponseHead.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

using platform::BoundedNetworkAccessManager;
using platform::testing::FakeHttpServer;
using platform::testing::waitUntil;

namespace {

// Upper bound for every wait in this file, so a reply that never finishes fails its test instead
// of hanging the run.
constexpr std::chrono::seconds kDeadline{30};

// Answers every connection's request head with what `respond` writes, byte for
// byte, so replies no well-behaved server would send can be tried.
class ScriptedServer : public QObject {
 public:
  using Respond = std::function<void(QTcpSocket&)>;

  // Listening on port 0 lets the system choose a free port; url() reads the chosen port back.
  // Several connections may be served in turn, and each one keeps its own request buffer.
  explicit ScriptedServer(Respond respond, const QHostAddress& address = QHostAddress::LocalHost)
      : respond_(std::move(respond)) {
    server_.listen(address, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several pending sockets, so the loop takes them
      // until none are left.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The buffer is shared by the readyRead lambda for this one socket only, so requests on
        // different connections never mix.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          // `started` is read before the new bytes are appended, so respond_ runs only on the read
          // that first completes the blank line. For example, a head split over two reads triggers
          // on the second, and a later read carrying a POST body only updates lastRequest_.
          const bool started = request->contains("\r\n\r\n");
          *request += socket->readAll();
          // Overwritten on every read of any connection, so it holds the whole request, head and
          // body, of whichever connection read last.
          lastRequest_ = *request;
          if (!started && request->contains("\r\n\r\n")) respond_(*socket);
        });
        // The socket is the context of its own connections, so its lambdas go away with it once
        // deleteLater runs after the peer hangs up.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QUrl url(const QString& path = QStringLiteral("/")) const {
    // The placeholder host only lets `path` be spliced in; it is then replaced with the real
    // address and port. setHost puts brackets around an IPv6 address when the URL is encoded.
    QUrl url(QStringLiteral("http://host%1").arg(path));
    url.setHost(server_.serverAddress().toString());
    url.setPort(server_.serverPort());
    return url;
  }
  bool isListening() const { return server_.isListening(); }
  // The last request's bytes as received, head and body.
  const QByteArray& lastRequest() const { return lastRequest_; }

 private:
  QByteArray lastRequest_;
  QTcpServer server_;
  Respond respond_;
};

// disconnectFromHost lets pending bytes finish writing before it closes, so a body framed only by
// the connection closing still arrives whole.
ScriptedServer::Respond writeAndClose(QByteArray bytes) {
  return [bytes](QTcpSocket& socket) {
    socket.write(bytes);
    socket.disconnectFromHost();
  };
}

// `finished` is a count rather than a flag, so tests can check that the signal came exactly once.
struct Outcome {
  int finished = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  QVariant status;
};

// Runs a GET to its end (or the deadline) and collects what the caller sees.
Outcome fetch(QNetworkAccessManager& manager, const QUrl& url) {
  Outcome outcome;
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&outcome, reply] { outcome.body += reply->readAll(); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [&outcome, reply] {
    ++outcome.finished;
    outcome.error = reply->error();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  });
  waitUntil([&] { return outcome.finished > 0; }, kDeadline);
  delete reply;
  return outcome;
}

// app_ is declared first, so it is constructed before the manager and destroyed after it.
class BoundedHttpReplyTest : public ::testing::Test {
 protected:
  platform::testing::ApplicationGuard app_;
  BoundedNetworkAccessManager manager_;
};

TEST_F(BoundedHttpReplyTest, bodyIsFramedOnlyWhenTheHeadSaysWhereItEndsUnambiguously) {
  struct Case {
    const char* name;
    QByteArray head;  // status line and fields
    QByteArray body;
    QNetworkReply::NetworkError error;
    QByteArray expected;
  };
  const QByteArray ok = "HTTP/1.1 200 OK\r\n";
  // Refused cases have conflicting or malformed framing. Accepted cases end the body by a single
  // length (equal duplicates count as one, so 3 of 5 bytes are kept), by chunked as the last
  // coding, or by the connection closing. The NUL case passes length 36, the whole literal,
  // because a plain C string would stop at the NUL.
  for (const Case& c : {
           Case{"two lengths",
                ok + "Content-Length: 3\r\nContent-Length: 5\r\n",
                "abcde",
                QNetworkReply::ProtocolFailure,
                {}},
           Case{"a list of lengths", ok + "Content-Length: 3, 5\r\n", "abcde", QNetworkReply::ProtocolFailure, {}},
           Case{"a signed length", ok + "Content-Length: +3\r\n", "abc", QNetworkReply::ProtocolFailure, {}},
           Case{"the same length twice", ok + "Content-Length: 3\r\ncontent-length: 3\r\n", "abcde",
                QNetworkReply::NoError, "abc"},
           Case{"codings in two fields", ok + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n",
                "3\r\nabc\r\n0\r\n\r\n", QNetworkReply::NoError, "abc"},
           Case{"a coding not chunked ends with the connection", ok + "Transfer-Encoding: gzip\r\n", "abc",
                QNetworkReply::NoError, "abc"},
           Case{"HTTP/1.0 without a length ends with the connection", "HTTP/1.0 200 OK\r\n", "abc",
                QNetworkReply::NoError, "abc"},
           // Two readers could frame these two ways: a smuggling risk, refused.
           Case{"chunked and a length",
                ok + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n",
                "3\r\nabc\r\n0\r\n\r\n",
                QNetworkReply::ProtocolFailure,
                {}},
           Case{"a length and another coding",
                ok + "Transfer-Encoding: identity\r\nContent-Length: 1\r\n",
                "abc",
                QNetworkReply::ProtocolFailure,
                {}},
           Case{"chunked in HTTP/1.0",
                "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n",
                "3\r\nabc\r\n0\r\n\r\n",
                QNetworkReply::ProtocolFailure,
                {}},
           Case{"space before the colon", ok + "Content-Length : 3\r\n", "abcde", QNetworkReply::ProtocolFailure, {}},
           Case{"a name that is no token", ok + "Content/Length: 3\r\n", "abcde", QNetworkReply::ProtocolFailure, {}},
           Case{"a bare CR in a value",
                ok + "X-Note: one\rtwo\r\nContent-Length: 3\r\n",
                "abc",
                QNetworkReply::ProtocolFailure,
                {}},
           Case{"a NUL in a value",
                ok + QByteArray("X-Note: one\0two\r\nContent-Length: 3\r\n", 36),
                "abc",
                QNetworkReply::ProtocolFailure,
                {}},
       }) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case keeps connections and recorded requests apart.
    ScriptedServer server(writeAndClose(c.head + "\r\n" + c.body));
    const Outcome outcome = fetch(manager_, server.url());
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(outcome.error, c.error);
    // Only accepted replies have a meaningful body to compare.
    if (c.error == QNetworkReply::NoError) {
      EXPECT_EQ(outcome.body, c.expected);
    }
  }
}

TEST_F(BoundedHttpReplyTest, headsOfMoreFieldsThanTheCapAreRefusedAndRepeatedFieldsJoinInOrder) {
  // Distinct names, so none could be joined away.
  const auto headWith = [](std::size_t count) {
    // Content-Length is the first field, so headWith(n) yields exactly n fields: for n = 3,
    // Content-Length, F1 and F2. The body "ok" matches the length of 2.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (std::size_t i = 1; i < count; ++i) head += "F" + QByteArray::number(static_cast<qulonglong>(i)) + ": v\r\n";
    return head + "\r\nok";
  };
  // Exactly the cap is accepted; one field more is refused.
  for (const std::size_t count : {platform::HttpResponseHead::kMaxFields, platform::HttpResponseHead::kMaxFields + 1}) {
    SCOPED_TRACE(count);
    ScriptedServer server(writeAndClose(headWith(count)));
    const Outcome outcome = fetch(manager_, server.url());
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(outcome.error,
              count > platform::HttpResponseHead::kMaxFields ? QNetworkReply::ProtocolFailure : QNetworkReply::NoError);
  }

  // X-Tag arrives three times in three spellings and Set-Cookie twice, with Content-Length in
  // between. The asserts show a comma join in arrival order for one and a newline join for the
  // other.
  ScriptedServer server(writeAndClose(
      "HTTP/1.1 200 OK\r\nX-Tag: a\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\nx-tag: b\r\nSet-Cookie: t=2\r\n"
      "X-TAG: c\r\n\r\n"));
  QNetworkReply* reply = manager_.get(QNetworkRequest(server.url()));
  // ASSERT ends the test here if the reply never finishes, before its fields are read.
  ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, kDeadline));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(reply->rawHeader("x-tag"), "a, b, c");
  EXPECT_EQ(reply->rawHeader("Set-Cookie"), "s=1\nt=2");
  // Each name once, where it first came, as sent.
  EXPECT_EQ(reply->rawHeaderList(), QList<QByteArray>({"X-Tag", "Set-Cookie", "Content-Length"}));
  delete reply;
}

TEST_F(BoundedHttpReplyTest, endlessInterimResponsesStopAtTheHeadCap) {
  QByteArray batch;
  while (batch.size() < 64 * 1024) batch += "HTTP/1.1 100 Continue\r\n\r\n";
  ScriptedServer server([batch](QTcpSocket& socket) {
    // Whenever the queued bytes drop below one batch, another batch is written while the socket is
    // connected. The server therefore never stops or closes, and only the client's head cap can
    // end the reply.
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [&socket, batch] {
      if (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < batch.size()) {
        socket.write(batch);
      }
    });
    socket.write(batch);
  });
  const Outcome outcome = fetch(manager_, server.url());
  EXPECT_EQ(outcome.finished, 1);
  EXPECT_EQ(outcome.error, QNetworkReply::ProtocolFailure);
}

TEST_F(BoundedHttpReplyTest, closeFinishesTheReplyOnceAsCancelledInEveryPhase) {
  // A head promising more body than is sent, then silence.
  ScriptedServer server([](QTcpSocket& socket) { socket.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc"); });
  // Closes before anything arrives, on the head's metaDataChanged, or on the first readyRead. One
  // server serves all three connections.
  enum class When { AtOnce, OnHead, OnBody };
  for (const When when : {When::AtOnce, When::OnHead, When::OnBody}) {
    SCOPED_TRACE(static_cast<int>(when));
    QNetworkReply* reply = manager_.get(QNetworkRequest(server.url()));
    int finished = 0;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&finished] { ++finished; });
    if (when == When::AtOnce) reply->close();
    if (when == When::OnHead) QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, &QNetworkReply::close);
    if (when == When::OnBody) QObject::connect(reply, &QNetworkReply::readyRead, reply, &QNetworkReply::close);
    EXPECT_TRUE(waitUntil([&] { return finished > 0; }, kDeadline));
    // Whatever else is still queued for it comes and goes before the count is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // Cancelled, not a protocol or transport error, whichever phase close() came in.
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
  }
}

TEST_F(BoundedHttpReplyTest, aReplyDeletedInsideEachOfItsSignalsIsNotTouchedAgain) {
  ScriptedServer goodServer(writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
  // Two different lengths make this reply fail, so errorOccurred is emitted for the Error case.
  ScriptedServer badServer(writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc"));
  enum class Signal { MetaData, ReadyRead, Progress, Error, Finished };
  for (const Signal signal : {Signal::MetaData, Signal::ReadyRead, Signal::Progress, Signal::Error, Signal::Finished}) {
    SCOPED_TRACE(static_cast<int>(signal));
    // The QPointer clears itself when the reply is destroyed, so isNull() shows that deleteIt ran.
    // A second emission after that would find it null.
    QPointer<QNetworkReply> reply =
        manager_.get(QNetworkRequest(signal == Signal::Error ? badServer.url() : goodServer.url()));
    const auto deleteIt = [&reply] { delete reply.data(); };
    switch (signal) {
      case Signal::MetaData:
        QObject::connect(reply, &QNetworkReply::metaDataChanged, deleteIt);
        break;
      case Signal::ReadyRead:
        QObject::connect(reply, &QNetworkReply::readyRead, deleteIt);
        break;
      case Signal::Progress:
        QObject::connect(reply, &QNetworkReply::downloadProgress, deleteIt);
        break;
      case Signal::Error:
        QObject::connect(reply, &QNetworkReply::errorOccurred, deleteIt);
        break;
      case Signal::Finished:
        QObject::connect(reply, &QNetworkReply::finished, deleteIt);
        break;
    }
    EXPECT_TRUE(waitUntil([&] { return reply.isNull(); }, kDeadline));
    // Runs whatever the reply had queued before the next case starts, while this case's trace is
    // still in scope.
    QCoreApplication::processEvents();
  }
}

TEST_F(BoundedHttpReplyTest, requestIsFramedFromTheUrlAndFieldsWithoutLettingAValueSplitIt) {
  const auto ok = writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (const QHostAddress& address :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    ScriptedServer server(ok, address);
    if (!server.isListening()) continue;  // no IPv6 loopback here
    SCOPED_TRACE(address.toString().toStdString());
    // The space in the path and the query must be sent as %20, the already encoded %2F stays as
    // is, and the UTF-8 of the umlaut is sent as %C3%A4.
    QUrl url = server.url(QStringLiteral("/a b/%2F"));
    url.setQuery(QStringLiteral("q=x y&r=\u00e4"));
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Driftdial-Test");
    // The value holds CRLF plus a second field; the check below shows no X-Injected line reaches
    // the server.
    request.setRawHeader("X-Split", "one\r\nX-Injected: two");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = manager_.post(request, QByteArray("{\"k\":1}"));
    // Also waits for the body's bytes to reach the server, because they can come in a later read
    // than the head.
    ASSERT_TRUE(
        waitUntil([&] { return reply->isFinished() && server.lastRequest().endsWith("{\"k\":1}"); }, kDeadline));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    delete reply;

    const QByteArray sent = server.lastRequest();
    // An IPv6 Host value carries the address in brackets, followed by the port.
    const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol ? "[::1]" : "127.0.0.1";
    EXPECT_TRUE(sent.startsWith("POST /a%20b/%2F?q=x%20y&r=%C3%A4 HTTP/1.1\r\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("\r\nHost: " + host + ':' + QByteArray::number(url.port()) + "\r\n"));
    EXPECT_TRUE(sent.contains("\r\nUser-Agent: Driftdial-Test\r\n"));
    EXPECT_TRUE(sent.contains("\r\nContent-Type: application/json\r\n"));
    // 7 is the byte length of {"k":1}.
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_FALSE(sent.contains("X-Injected")) << sent.toStdString();
  }
}

TEST_F(BoundedHttpReplyTest, aCustomMethodThatIsNoTokenIsRefusedBeforeAnythingIsSent) {
  ScriptedServer server(writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  // Each verb is not a token: CRLF followed by a whole request, a trailing LF, a space, or a NUL
  // (kept by the explicit length 4).
  for (const QByteArray& verb : {QByteArray("GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET"), QByteArray("GET\n"),
                                 QByteArray("TWO WORDS"), QByteArray("NUL\0", 4)}) {
    SCOPED_TRACE(verb.toStdString());
    QNetworkReply* reply = manager_.sendCustomRequest(QNetworkRequest(server.url()), verb);
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, kDeadline));
    EXPECT_EQ(reply->error(), QNetworkReply::ProtocolInvalidOperationError);
    delete reply;
  }
  // Nothing reached the server for any of the refused verbs.
  EXPECT_TRUE(server.lastRequest().isEmpty()) << server.lastRequest().toStdString();

  // A token method the manager has no name for is still sent exactly as given.
  QNetworkReply* reply = manager_.sendCustomRequest(QNetworkRequest(server.url()), "PURGE");
  ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, kDeadline));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_TRUE(server.lastRequest().startsWith("PURGE / HTTP/1.1\r\n")) << server.lastRequest().toStdString();
  delete reply;
}

TEST_F(BoundedHttpReplyTest, signalsComeInQtsOrderAndFinishedOnce) {
  // The number of readyRead and progress signals is not fixed; the checks cover only the single
  // metaData and finished, their positions, and that the first readyRead comes before the first
  // progress.
  QByteArray body(200 * 1024, 'x');
  ScriptedServer server(
      writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
  QNetworkReply* reply = manager_.get(QNetworkRequest(server.url()));
  QStringList seen;
  QByteArray received;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { seen << QStringLiteral("metaData"); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    seen << QStringLiteral("readyRead");
    received += reply->readAll();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&] { seen << QStringLiteral("progress"); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [&] { seen << QStringLiteral("finished"); });
  ASSERT_TRUE(waitUntil([&] { return seen.contains(QStringLiteral("finished")); }, kDeadline));
  // Lets any stray second finished arrive before the counts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(received, body);
  EXPECT_EQ(seen.count(QStringLiteral("metaData")), 1);
  EXPECT_EQ(seen.count(QStringLiteral("finished")), 1);
  EXPECT_EQ(seen.first(), QStringLiteral("metaData"));
  EXPECT_EQ(seen.last(), QStringLiteral("finished"));
  EXPECT_LT(seen.indexOf(QStringLiteral("readyRead")), seen.indexOf(QStringLiteral("progress")));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), QStringLiteral("OK"));
  delete reply;
}

TEST_F(BoundedHttpReplyTest, redirectKeepsCredentialsToTheirOriginAndABodysTypeToTheBody) {
  ScriptedServer elsewhere(writeAndClose("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  // An absolute URL on the other server's port, so the redirect crosses to another origin.
  const QByteArray location = elsewhere.url(QStringLiteral("/landed")).toEncoded();
  // 303 after a POST turns the follow-up into a GET with no body.
  ScriptedServer origin(
      writeAndClose("HTTP/1.1 303 See Other\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"));
  QNetworkRequest request(origin.url(QStringLiteral("/form")));
  request.setRawHeader("Authorization", "Bearer secret-token");
  request.setRawHeader("Cookie", "session=secret");
  request.setRawHeader("X-Kept", "yes");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
  QNetworkReply* reply = manager_.post(request, QByteArray("a=1"));
  ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, kDeadline));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(reply->url(), elsewhere.url(QStringLiteral("/landed")));
  delete reply;

  EXPECT_TRUE(origin.lastRequest().contains("\r\nAuthorization: Bearer secret-token\r\n"));
  const QByteArray redirected = elsewhere.lastRequest();
  EXPECT_TRUE(redirected.startsWith("GET /landed HTTP/1.1\r\n")) << redirected.toStdString();
  EXPECT_TRUE(redirected.contains("\r\nX-Kept: yes\r\n"));
  // "secret" appears in both the Authorization and the Cookie value, so one check shows neither
  // was carried to the other origin.
  EXPECT_FALSE(redirected.contains("secret")) << redirected.toStdString();
  // With no body left after the 303, its Content-Type is dropped too.
  EXPECT_FALSE(redirected.contains("Content-Type")) << redirected.toStdString();
}

TEST_F(BoundedHttpReplyTest, unfollowedRedirectNamesItsTarget) {
  // With the manual policy the reply ends at the 302, and the target keeps the relative Location
  // as sent, unresolved.
  ScriptedServer server(writeAndClose("HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nContent-Length: 0\r\n\r\n"));
  QNetworkRequest request(server.url());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = manager_.get(request);
  ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }, kDeadline));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
  EXPECT_EQ(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl(QStringLiteral("/next?a=1")));
  delete reply;
}

TEST_F(BoundedHttpReplyTest, plainRequestsGoThroughTheManagersHttpProxy) {
  FakeHttpServer proxy;
  // The reply is keyed by the absolute URL, the form a proxy is asked for.
  proxy.setReply("http://origin.test/page", {200, {}, "from the proxy"});
  manager_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port(),
                                  QStringLiteral("user"), QStringLiteral("secret")));
  // The origin's name is never resolved: the proxy is asked for the whole URL.
  const Outcome outcome = fetch(manager_, QUrl(QStringLiteral("http://origin.test/page?x=1#part")));
  EXPECT_EQ(outcome.error, QNetworkReply::NoError);
  ASSERT_EQ(proxy.requests().size(), 1);
  const FakeHttpServer::Request& seen = proxy.requests().first();
  // The fragment is not part of what goes on the wire.
  EXPECT_EQ(seen.target, "http://origin.test/page?x=1");
  EXPECT_EQ(seen.header("Host"), "origin.test");
  // Basic credentials are the Base64 of "user:secret".
  EXPECT_EQ(seen.header("Proxy-Authorization"), "Basic " + QByteArray("user:secret").toBase64());
  EXPECT_EQ(outcome.body, "from the proxy");
}

}  // namespace
