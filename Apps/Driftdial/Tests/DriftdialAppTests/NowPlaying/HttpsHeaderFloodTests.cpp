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
#include "Platform/Testing/ProcessMemory.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using platform::testing::waitUntil;

// Now-playing services are reached over HTTPS, where Qt reads the response
// head itself (no size cap there): a server sending header lines for ever is
// ended by the deadline to the first body byte, and the shared client must
// then still serve the next poll. Qt reads TLS through a bounded buffer and so
// gets back to its event loop, where the abort closes the connection.
class HttpsHeaderFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto issued = authority_.issue("IP:127.0.0.1");
    QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
    serverConfiguration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(issued.certificatePEM)));
    serverConfiguration.setPrivateKey(QSslKey(QByteArray::fromStdString(issued.keyPEM), QSsl::Ec));
    serverConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(serverConfiguration);
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] { accept(); });
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));

    // The client trusts the test authority, and verifies as always.
    originalDefault_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = originalDefault_;
    trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority_.certificatePEM())));
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(originalDefault_); }

  QUrl url(const char* path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
  }

  void accept() {
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
      QObject::connect(socket, &QSslSocket::disconnected, socket, [this, socket] {
        --openFloods_;
        socket->deleteLater();
      });
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        const QByteArray request = socket->readAll();
        if (!request.startsWith("GET /endless ")) {
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfine");
          socket->disconnectFromHost();
          return;
        }
        ++openFloods_;
        QByteArray lines;
        while (lines.size() < 64 * 1024) lines += "X-Padding: " + QByteArray(100, 'a') + "\r\n";
        socket->write("HTTP/1.1 200 OK\r\n" + lines);
        // Another batch whenever the client has taken most of the last one.
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket, lines] {
          if (socket->encryptedBytesToWrite() < lines.size()) socket->write(lines);
        });
      });
    }
  }

  platform::testing::ApplicationGuard app_;
  beamwright::testing::TestCertificateAuthority authority_;
  QSslServer server_;
  QSslConfiguration originalDefault_;
  int openFloods_ = 0;
};

TEST_F(HttpsHeaderFloodTest, endlessHeaderLinesEndAtTheDeadlineAndTheSameClientServesTheNextRequest) {
  HttpClient client(3s);
  const auto peakBefore = platform::testing::peakResidentBytes();
  const auto flooded = QCoro::waitFor(client.send(HttpRequest::get(url("/endless"))));
  EXPECT_EQ(flooded.error, HttpError::Timeout) << flooded.errorMessage.toStdString();
  EXPECT_TRUE(waitUntil([&] { return openFloods_ == 0; }, 30s)) << "the client did not hang up";

  auto next = HttpRequest::get(url("/ok"));
  const auto answer = QCoro::waitFor(client.send(next));
  EXPECT_TRUE(answer.isOk()) << answer.errorMessage.toStdString();
  EXPECT_EQ(answer.body, "fine");
  const auto growth = platform::testing::peakResidentBytes() - peakBefore;
  RecordProperty("peakGrowthBytes", std::to_string(growth));
  // Generous: what Qt takes in within the deadline, not a stream without end.
  EXPECT_LT(growth, 256 * 1024 * 1024);
}

}  // namespace
