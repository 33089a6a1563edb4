/*
 * Tests the shared HTTP client over real TLS on loopback, against a server whose certificate a
 * throw-away authority issued. For the test's duration the process-wide default TLS configuration
 * is swapped for one that also trusts that authority, and TearDown restores it. The server reads
 * each connection's request head in full and then answers once: with "fine", with a redirect to
 * the plain-HTTP fake server, or with header lines that never end. The tests check that the client
 * caps an endless head without growing memory, hangs up, and still serves later requests. They
 * also check that a certificate from an unknown authority or for another host fails, and that no
 * redirect reaches plain HTTP.
 */
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <chrono>
#include <string>

#include "Beamwright/Internal/Controllers/YouTube/Testing/TestCertificateAuthority.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/ProcessMemory.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

namespace https_request_tests {

using namespace std::chrono_literals;
using beamwright::testing::IssuedCertificate;
using beamwright::testing::TestCertificateAuthority;
using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::testing::waitUntil;

// The shared client as now-playing polling uses it, over HTTPS to a TLS server
// on loopback whose certificate a throw-away authority signed. "/endless" gets
// header lines without end, "/down" a redirect to a plain-HTTP server, anything else "fine".
class HttpsRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connected before listen, so no incoming connection can arrive before the handler is in
    // place.
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] { accept(); });
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    serveWith(authority_.issue("IP:127.0.0.1"));
    // The client trusts the test authority and verifies as always.
    originalDefault_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = originalDefault_;
    trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority_.certificatePEM())));
    // This is process-wide, so TearDown must put the original back, or later tests would keep
    // trusting the test authority.
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(originalDefault_); }

  // May be called mid-test: only connections accepted after the call present the new certificate.
  // Every reply sends "Connection: close", so the client's next request opens a new connection.
  void serveWith(const IssuedCertificate& issued) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(issued.certificatePEM)));
    configuration.setPrivateKey(QSslKey(QByteArray::fromStdString(issued.keyPEM), QSsl::Ec));
    // The server does not ask the client for a certificate; only the client side verifies.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
  }

  QUrl url(const char* path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
  }

  // Blocks by running the event loop until the client's coroutine finishes, so the server's
  // handlers keep running meanwhile.
  HttpResponse get(HttpClient& client, const char* path) {
    return QCoro::waitFor(client.send(HttpRequest::get(url(path))));
  }

  void accept() {
    // Drains every pending connection, because one signal can stand for several connections.
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { answer(socket); });
    }
  }

  void answer(QSslSocket* socket) {
    // Once per connection, when the whole request head is in.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // The "answered" flag stops a later readyRead on the same socket from replying a second time.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    if (request.startsWith("GET /down ")) {
      socket->write("HTTP/1.1 302 Found\r\nLocation: " + plain_.url(QStringLiteral("/ok")).toEncoded() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    if (!request.startsWith("GET /endless ")) {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfine");
      socket->disconnectFromHost();
      return;
    }
    ++openFloods_;
    // Connected to server_ rather than the socket, so the count drops once for each flood when its
    // connection closes.
    QObject::connect(socket, &QSslSocket::disconnected, &server_, [this] { --openFloods_; });
    QByteArray lines;
    while (lines.size() < 64 * 1024) lines += "X-Padding: " + QByteArray(100, 'a') + "\r\n";
    socket->write("HTTP/1.1 200 OK\r\n" + lines);
    // Another batch whenever the client has taken most of the last one.
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket, lines] {
      // Refills only when fewer than one batch's bytes are still waiting to be encrypted and sent,
      // so the server never queues much more than two batches however fast the client reads.
      if (socket->encryptedBytesToWrite() < lines.size()) socket->write(lines);
    });
  }

  platform::testing::ApplicationGuard app_;
  TestCertificateAuthority authority_;
  QSslServer server_;
  platform::testing::FakeHttpServer plain_;  // where "/down" points
  QSslConfiguration originalDefault_;
  int openFloods_ = 0;
};

// The 30 s deadline is far longer than the test should take, so the Transport error expected here
// must come from the client's cap on the head and not from a timeout.
TEST_F(HttpsRequestTest, endlessHeaderLinesStopAtTheHeadCapAndTheSameClientServesTheNextRequest) {
  // Qt's own reader took in about 140 MB of such a head within a 3 s deadline.
  HttpClient client(30s);
  const auto peakBefore = platform::testing::peakResidentBytes();
  const HttpResponse flooded = get(client, "/endless");
  EXPECT_EQ(flooded.error, HttpError::Transport) << flooded.errorMessage.toStdString();
  // The count only reaches zero when the flooded connection closes, which shows that the client
  // itself closed it.
  EXPECT_TRUE(waitUntil([&] { return openFloods_ == 0; }, 30s)) << "the client did not hang up";

  const HttpResponse answer = get(client, "/ok");
  EXPECT_TRUE(answer.isOk()) << answer.errorMessage.toStdString();
  EXPECT_EQ(answer.body, "fine");
  const auto growth = platform::testing::peakResidentBytes() - peakBefore;
  RecordProperty("peakGrowthBytes", std::to_string(growth));
  // Peak resident memory may grow by less than 32 MiB, which bounds what the client buffers of the
  // endless head.
  EXPECT_LT(growth, 32 * 1024 * 1024);
}

TEST_F(HttpsRequestTest, certificatesAreVerifiedAndNothingRedirectsDownToPlainHttp) {
  HttpClient client;
  // With the authority trusted, the normal certificate verifies.
  EXPECT_TRUE(get(client, "/ok").isOk());
  plain_.setReply("/ok", 200, "fine");
  // The redirect points to plain HTTP, and the client reports it as a transport failure instead of
  // following it.
  EXPECT_EQ(get(client, "/down").error, HttpError::Transport);
  EXPECT_EQ(plain_.requestCount("/ok"), 0) << "HTTPS must not redirect to HTTP";

  TestCertificateAuthority stranger("Someone else's CA");
  struct Case {
    const char* name;
    IssuedCertificate certificate;
  };
  for (const Case& c : {Case{"unknown authority", stranger.issue("IP:127.0.0.1")},
                        Case{"another host's name", authority_.issue("DNS:example.invalid")}}) {
    SCOPED_TRACE(c.name);
    serveWith(c.certificate);
    EXPECT_EQ(get(client, "/ok").error, HttpError::Transport);
  }
}

}  // namespace https_request_tests
}  // namespace
