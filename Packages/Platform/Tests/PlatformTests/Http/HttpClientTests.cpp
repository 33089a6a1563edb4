/*
 * Tests HttpClient::send, a coroutine that yields an HttpResponse, against FakeHttpServer and, for
 * a byte-by-byte timed body, LoopbackHttpServer. Error statuses come back as responses; failures
 * are set in `error`, such as Transport, Timeout, BodyTooLarge, BodyRefused, Cancelled or
 * InvalidRequest. Other tests cover redirects, time-outs and the head cap, body framing, body caps
 * and screening, a shared BodyAllowance that holds large bodies until their hold is dropped, and
 * cancellation.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/CancelToken.hpp"
#include "Platform/Http/BodyAllowance.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/MediaPlayer/Testing/LoopbackHttpServer.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/ProcessMemory.hpp"
#include "Platform/Testing/QtTestSupport.hpp"

using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::testing::FakeHttpServer;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  // A server that failed to bind would report port 0; the assert stops each test there.
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  // QCoro::waitFor runs an event loop until the task ends, so the test body reads as if the send
  // were blocking.
  HttpResponse run(HttpRequest request) { return QCoro::waitFor(client_.send(std::move(request))); }

  platform::testing::ApplicationGuard app_;
  FakeHttpServer server_;
  HttpClient client_;
};

TEST_F(HttpClientTest, getAnswersStatusHeadersAndBodyAndSendsHeaders) {
  server_.setReply("/channels.json",
                   {200, {{"Content-Type", "application/json"}, {"ETag", "\"v7\""}}, R"({"version":7})"});
  auto request = HttpRequest::get(server_.url(QStringLiteral("/channels.json?x=1")));
  request.header("Accept", "application/json");
  const HttpResponse response = run(request);
  ASSERT_EQ(response.error, HttpError::None) << response.errorMessage.toStdString();
  EXPECT_TRUE(response.isOk());
  EXPECT_EQ(response.body, R"({"version":7})");
  EXPECT_EQ(response.header("etag"), "\"v7\"");
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests()[0].method, "GET");
  EXPECT_EQ(server_.requests()[0].target, "/channels.json?x=1");
  EXPECT_EQ(server_.requests()[0].header("accept"), "application/json");
}

TEST_F(HttpClientTest, errorStatusesAreResponsesNotFailures) {
  // 204 and 304 are sent with no body, since those statuses carry none. isOk() is false for every
  // status in this list, 204 and 304 included.
  for (int status : {204, 304, 400, 401, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server_.setReply("/s", status, status == 204 || status == 304 ? QByteArray() : QByteArray("{\"error\":1}"));
    const HttpResponse response = run(HttpRequest::get(server_.url(QStringLiteral("/s"))));
    EXPECT_EQ(response.error, HttpError::None) << response.errorMessage.toStdString();
    EXPECT_EQ(response.statusCode, status);
    EXPECT_FALSE(response.isOk());
  }
}

TEST_F(HttpClientTest, redirectsAreFollowedToTheFinalAnswer) {
  server_.setReply("/old.json", {302, {{"Location", "/channels.json"}}, {}});
  server_.setReply("/channels.json", 200, R"({"version":8})");
  const HttpResponse response = run(HttpRequest::get(server_.url(QStringLiteral("/old.json"))));
  EXPECT_TRUE(response.isOk());
  EXPECT_EQ(response.body, R"({"version":8})");
  // The final answer's fields only, none of the redirect's.
  EXPECT_EQ(response.header("Content-Length"), "13");
  EXPECT_EQ(response.header("Location"), std::nullopt);
  EXPECT_EQ(server_.requestCount("/channels.json"), 1);
}

TEST_F(HttpClientTest, postSendsMethodBodyAndHeaders) {
  server_.setReply("/2.0/", 200, R"({"ok":true})");
  HttpRequest request;
  request.url = server_.url(QStringLiteral("/2.0/"));
  request.method = "POST";
  request.body = "method=track.scrobble&artist=%C3%85";
  request.header("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_TRUE(run(request).isOk());
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests()[0].method, "POST");
  EXPECT_EQ(server_.requests()[0].body, request.body);
  EXPECT_EQ(server_.requests()[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, silentServerEndsInTimeoutAfterTheRequestsOwnLimit) {
  server_.setReply("/slow", 200, "late");
  server_.setSlowReplies(true);
  auto request = HttpRequest::get(server_.url(QStringLiteral("/slow")));
  // One request, no retry: the server sees the path exactly once.
  request.timeout = std::chrono::milliseconds(300);
  const HttpResponse response = run(request);
  EXPECT_EQ(response.error, HttpError::Timeout);
  EXPECT_EQ(server_.requestCount("/slow"), 1);
}

// A request's time-out is the least it waits, never a little less: ten silent requests of
// 1 s, started across a second so that their deadlines fall at every phase of it.
TEST_F(HttpClientTest, aTimeOutNeverEndsARequestEarly) {
  server_.setReply("/silent", 200, "late");
  server_.setSlowReplies(true);
  constexpr int requests = 10;
  constexpr auto timeout = std::chrono::milliseconds(1000);
  std::vector<std::optional<std::chrono::nanoseconds>> waited(requests);
  for (int i = 0; i < requests; ++i) {
    // Starts are 97 ms apart, from 0 to 873 ms, so the 1 s deadlines fall across most of a second.
    // Each timer measures from its own send; the shared_ptr keeps it alive for the completion
    // lambda.
    QTimer::singleShot(std::chrono::milliseconds(97 * i), Qt::PreciseTimer, &client_, [this, &waited, i, timeout] {
      auto request = HttpRequest::get(server_.url(QStringLiteral("/silent")));
      request.timeout = timeout;
      auto started = std::make_shared<QElapsedTimer>();
      started->start();
      QCoro::connect(client_.send(std::move(request)), &client_, [&waited, i, started](const HttpResponse& response) {
        EXPECT_EQ(response.error, HttpError::Timeout);
        waited[i] = std::chrono::nanoseconds(started->nsecsElapsed());
      });
    });
  }
  // `waited` is captured by reference by every completion, so the wait must last until all ten
  // have reported.
  ASSERT_TRUE(platform::testing::waitUntil(
      [&] { return std::all_of(waited.begin(), waited.end(), [](const auto& w) { return w.has_value(); }); },
      std::chrono::seconds(20)));
  for (int i = 0; i < requests; ++i) {
    EXPECT_GE(*waited[i], timeout) << "request " << i << " ended after "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(*waited[i]).count()
                                   << " ms";
  }
}

TEST_F(HttpClientTest, endlessHeaderLinesStopAtTheHeadCapAndTheClientServesTheNextRequest) {
  // Header lines as fast as we take them: the head cap ends the reply, our side
  // hangs up, and the same client serves the next request. (Qt's own reader of
  // unencrypted replies never left its read loop for such a server: the abort
  // and every later request of the client waited for good while the head grew.)
  server_.setEndlessHeaders("/endless");
  server_.setReply("/ok", 200, "fine");
  // Peak resident memory is compared before and after, to show the head did not grow without bound
  // while the endless reply ran.
  const auto peakBefore = platform::testing::peakResidentBytes();
  auto request = HttpRequest::get(server_.url(QStringLiteral("/endless")));
  request.timeout = std::chrono::seconds(10);
  const HttpResponse endless = run(request);
  EXPECT_EQ(endless.error, HttpError::Transport) << endless.errorMessage.toStdString();
  // Zero open endless streams shows the client closed that connection rather than leaving it open.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return server_.openEndlessStreams() == 0; }, std::chrono::seconds(30)))
      << "the endless reply's connection is still open";
  const HttpResponse later = run(HttpRequest::get(server_.url(QStringLiteral("/ok"))));
  EXPECT_TRUE(later.isOk()) << later.errorMessage.toStdString();
  EXPECT_EQ(later.body, "fine");
  const auto growth = platform::testing::peakResidentBytes() - peakBefore;
  RecordProperty("peakGrowthBytes", std::to_string(growth));
  EXPECT_LT(growth, 32 * 1024 * 1024);
  // Turns the endless path off again so the fixture's server is not left streaming.
  server_.setEndlessHeaders("/endless", false);
}

TEST_F(HttpClientTest, headerLinesTrickledBelowTheCapEndAtTheRequestsDeadline) {
  // A line every 50 ms keeps the head far below its cap; only the deadline for
  // the whole exchange ends these replies.
  server_.setTricklingHeaders("/trickle");
  server_.setReply("/ok", 200, "fine");
  // The constructor's duration acts as the deadline for requests that set no time-out of their
  // own.
  HttpClient impatient(std::chrono::seconds(2));
  const HttpResponse trickled =
      QCoro::waitFor(impatient.send(HttpRequest::get(server_.url(QStringLiteral("/trickle")))));
  EXPECT_EQ(trickled.error, HttpError::Timeout) << trickled.errorMessage.toStdString();

  // The request's own shorter time-out is its deadline too.
  auto request = HttpRequest::get(server_.url(QStringLiteral("/trickle")));
  request.timeout = std::chrono::seconds(1);
  EXPECT_EQ(run(request).error, HttpError::Timeout);
  EXPECT_TRUE(platform::testing::waitUntil([&] { return server_.openEndlessStreams() == 0; }, std::chrono::seconds(30)))
      << "a timed-out reply's connection is still open";
  EXPECT_TRUE(run(HttpRequest::get(server_.url(QStringLiteral("/ok")))).isOk());
  server_.setEndlessHeaders("/trickle", false);
}

TEST_F(HttpClientTest, aBodyTrickledFasterThanTheTimeOutStillEndsAtTheRequestsDeadline) {
  // A byte every 100 ms of 40 promised: no pause ever lasts the time-out, yet
  // the whole exchange would take four times as long as it allows.
  platform::testing::LoopbackHttpServer trickler([](platform::testing::LoopbackHttpServer::Connection& connection) {
    // A false return from write or sleepUntil ends the handler, for example once the client has
    // hung up.
    if (!connection.write("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n")) return;
    // 40 bytes at 100 ms each take about 4 s, four times the 1 s deadline.
    for (int sent = 0; sent < 40; ++sent) {
      if (!connection.write("x") ||
          !connection.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) {
        return;
      }
    }
  });
  auto request = HttpRequest::get(QUrl(QString::fromStdString(trickler.url("/slow-body"))));
  request.timeout = std::chrono::seconds(1);
  const HttpResponse response = run(request);
  EXPECT_EQ(response.error, HttpError::Timeout) << response.errorMessage.toStdString();
  // A timed-out response keeps none of the body that did arrive.
  EXPECT_TRUE(response.body.isEmpty());
}

TEST_F(HttpClientTest, bodyFramingDecidesWhereTheBodyEnds) {
  server_.setReply(
      "/chunked",
      {200, {{"Transfer-Encoding", "chunked"}}, "4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nX-Trailer: t\r\n\r\n"});
  server_.setReply("/bad-chunks", {200, {{"Transfer-Encoding", "chunked"}}, "zz\r\nWiki\r\n0\r\n\r\n"});
  // Hex 10 promises 16 bytes but only 4 follow before the close, so the body is cut short.
  server_.setReply("/cut-chunks", {200, {{"Transfer-Encoding", "chunked"}}, "10\r\nWiki"});
  // HEAD answers carry the length of a body that is not sent.
  server_.setReply("/head", {200, {{"Content-Length", "9"}}, "not sent"});
  struct Case {
    const char* path;
    QByteArray method;
    HttpError expected;
    QByteArray body;
  };
  for (const Case& c :
       {Case{"/chunked", "GET", HttpError::None, "Wikipedia"}, Case{"/bad-chunks", "GET", HttpError::Transport, {}},
        Case{"/cut-chunks", "GET", HttpError::Transport, {}}, Case{"/head", "HEAD", HttpError::None, {}}}) {
    SCOPED_TRACE(c.path);
    auto request = HttpRequest::get(server_.url(QString::fromUtf8(c.path)));
    request.method = c.method;
    const HttpResponse response = run(request);
    EXPECT_EQ(response.error, c.expected) << response.errorMessage.toStdString();
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(HttpClientTest, redirectsThatCannotBeFollowedFail) {
  // Listening and then closing gives a local port with nothing listening on it.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  server_.setReply("/loop", {302, {{"Location", "/loop"}}, {}});
  // On to HTTPS, here a closed port.
  server_.setReply("/secure",
                   {301, {{"Location", QStringLiteral("https://127.0.0.1:%1/").arg(closedPort).toUtf8()}}, {}});
  server_.setReply("/ftp", {302, {{"Location", "ftp://127.0.0.1/file"}}, {}});
  for (const char* path : {"/loop", "/secure", "/ftp"}) {
    SCOPED_TRACE(path);
    const HttpResponse response = run(HttpRequest::get(server_.url(QString::fromUtf8(path))));
    EXPECT_EQ(response.error, HttpError::Transport) << response.errorMessage.toStdString();
  }
  EXPECT_EQ(server_.requestCount("/loop"), 51);  // the first request and 50 redirects, Qt's default
}

TEST_F(HttpClientTest, heldReplyArrivesOnceTheServerCatchesUp) {
  server_.setReply("/held", 200, "body");
  server_.setSlowReplies(true);
  auto task = client_.send(HttpRequest::get(server_.url(QStringLiteral("/held"))));
  // The reply is released only after the server has seen the request, so it is still pending when
  // the server catches up.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return server_.requestCount("/held") == 1; }));
  server_.setSlowReplies(false);
  const HttpResponse response = QCoro::waitFor(std::move(task));
  EXPECT_TRUE(response.isOk());
  EXPECT_EQ(response.body, "body");
}

TEST_F(HttpClientTest, bodyCapRejectsLongerBodiesAndAcceptsTheExactSize) {
  server_.setReply("/big", 200, QByteArray(64 * 1024, 'x'));
  // The cap is checked both against Content-Length and against what actually arrives.
  server_.setReply("/undeclared",
                   {200, {{"Content-Length", QByteArray::number(64 * 1024)}}, QByteArray(64 * 1024, 'y')});
  struct Case {
    const char* path;
    qint64 cap;
    HttpError expected;
  };
  for (const Case& c : {Case{"/big", 1024, HttpError::BodyTooLarge}, Case{"/big", 64 * 1024, HttpError::None},
                        Case{"/undeclared", 64 * 1024 - 1, HttpError::BodyTooLarge}}) {
    SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
    auto request = HttpRequest::get(server_.url(QString::fromUtf8(c.path)));
    request.maxBodyBytes = c.cap;
    const HttpResponse response = run(request);
    EXPECT_EQ(response.error, c.expected);
    // A refused response carries no body at all, not a partial one.
    if (c.expected != HttpError::None) {
      EXPECT_TRUE(response.body.isEmpty());
    }
  }
}

// The first bytes judge the body as they arrive: a refused one ends the
// exchange there, with the rest (declared, never sent) unread.
TEST_F(HttpClientTest, bodyRefusedByItsFirstBytesEndsTheExchangeAtOnce) {
  // 8 << 20 is 8 MiB declared, while only a short text is sent. openHeldReplies below falls to 0
  // only once that connection is closed.
  server_.setReply("/lying", {200, {{"Content-Length", QByteArray::number(8 << 20)}}, "NOPE and then nothing", true});
  server_.setReply("/fine", 200, "GOOD body");
  std::vector<QByteArray> seen;
  // Fewer than 4 bytes ask for more; then a "GOOD" prefix is accepted and anything else refused.
  // Each call's view is recorded in `seen`.
  const auto screen = [&seen](QByteArrayView start) {
    seen.emplace_back(start.toByteArray());
    if (start.size() < 4) return HttpRequest::BodyVerdict::needMore;
    return start.startsWith("GOOD") ? HttpRequest::BodyVerdict::accept : HttpRequest::BodyVerdict::refuse;
  };
  auto lying = HttpRequest::get(server_.url(QStringLiteral("/lying")));
  // The 16 MiB cap is above the declared length, so only the screen can refuse this body.
  lying.maxBodyBytes = 16 << 20;
  lying.screenBody = screen;
  const HttpResponse refused = run(lying);
  EXPECT_EQ(refused.error, HttpError::BodyRefused);
  EXPECT_TRUE(refused.body.isEmpty());
  EXPECT_TRUE(platform::testing::waitUntil([&] { return server_.openHeldReplies() == 0; })) << "closed by the client";

  seen.clear();
  auto fine = HttpRequest::get(server_.url(QStringLiteral("/fine")));
  fine.screenBody = screen;
  const HttpResponse accepted = run(fine);
  EXPECT_EQ(accepted.error, HttpError::None);
  EXPECT_EQ(accepted.body, "GOOD body");
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().startsWith("GOOD")) << "each call sees the body from its start";
}

// Past the allowance's free bytes a body is read only with room for all of
// it, held until the response's hold is dropped; small bodies never wait.
TEST_F(HttpClientTest, largeBodiesWaitForRoomInTheirAllowance) {
  const QByteArray large(300 * 1024, 'a');
  server_.setReply("/large1", 200, large, "application/octet-stream");
  server_.setReply("/large2", 200, large, "application/octet-stream");
  server_.setReply("/small", 200, QByteArray(1024, 's'), "application/octet-stream");
  // Two 300 KiB bodies, 600 KiB together, cannot both fit in 400 KiB, so one waits. The 1 KiB body
  // stays under the 64 KiB and gets no hold.
  auto allowance = std::make_shared<platform::BodyAllowance>(400 * 1024, 64 * 1024);
  const auto make = [&](const char* path) {
    auto request = HttpRequest::get(server_.url(QString::fromLatin1(path)));
    request.maxBodyBytes = 1 << 20;
    request.bodyAllowance = allowance;
    return request;
  };
  auto first = client_.send(make("/large1"));
  auto second = client_.send(make("/large2"));
  auto small = client_.send(make("/small"));
  // Whichever large one took the room arrives; the other waits behind it.
  const HttpResponse smallResponse = QCoro::waitFor(std::move(small));
  EXPECT_EQ(smallResponse.body.size(), 1024);
  EXPECT_EQ(smallResponse.bodyHold, nullptr);
  std::optional<HttpResponse> firstResponse;
  std::optional<HttpResponse> secondResponse;
  // Parameters, not captures: the coroutine outlives the closure it is called on.
  const auto keep = [](QCoro::Task<HttpResponse> task, std::optional<HttpResponse>& into) -> QCoro::Task<void> {
    into = co_await task;
  };
  auto firstDone = keep(std::move(first), firstResponse);
  auto secondDone = keep(std::move(second), secondResponse);
  ASSERT_TRUE(platform::testing::waitUntil([&] { return firstResponse || secondResponse; }));
  QCoreApplication::processEvents();
  // After a pass of the event loop, only one of the large responses may have arrived.
  ASSERT_FALSE(firstResponse && secondResponse) << "both large bodies held at once";
  std::optional<HttpResponse>& arrived = firstResponse ? firstResponse : secondResponse;
  std::optional<HttpResponse>& waiting = firstResponse ? secondResponse : firstResponse;
  EXPECT_EQ(arrived->body, large);
  // The arrived response's hold still counts its whole body against the allowance.
  EXPECT_EQ(allowance->heldBytes(), large.size());

  // Dropping the hold frees its room, so the waiting body can now be read.
  arrived->bodyHold.reset();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return waiting.has_value(); }));
  EXPECT_EQ(waiting->body, large);
  // Still one body's worth: the first hold was released before the second was taken.
  EXPECT_EQ(allowance->heldBytes(), large.size());
  waiting.reset();
  arrived.reset();
  // Resetting both optionals destroys the responses and their holds, so the count falls to zero.
  EXPECT_TRUE(platform::testing::waitUntil([&] { return allowance->heldBytes() == 0; }));
}

// While another body holds all the room, a large body's first bytes are still
// screened: one refused ends at once, one accepted waits for room and then
// arrives whole.
TEST_F(HttpClientTest, aLargeBodyIsScreenedBeforeItWaitsForRoom) {
  const QByteArray large(300 * 1024, 'a');
  server_.setReply("/held", 200, large, "application/octet-stream");
  // Declared at the allowance's size; the rest of the refused one never comes.
  server_.setReply("/refused", {200, {{"Content-Length", QByteArray::number(large.size())}}, "NOPE", true});
  server_.setReply("/accepted", 200, "GOOD" + large.left(large.size() - 4), "application/octet-stream");
  // Room for exactly one large body, which the unscreened /held response takes and keeps through
  // `held`.
  auto allowance = std::make_shared<platform::BodyAllowance>(large.size(), 64 * 1024);
  std::vector<QByteArray> seen;
  const auto make = [&](const char* path) {
    auto request = HttpRequest::get(server_.url(QString::fromLatin1(path)));
    request.maxBodyBytes = 1 << 20;
    request.bodyAllowance = allowance;
    // Short, so that a body wrongly waiting for room fails within the test.
    request.timeout = std::chrono::seconds(3);
    request.screenBody = [&seen](QByteArrayView start) {
      seen.emplace_back(start.toByteArray());
      if (start.size() < 4) return HttpRequest::BodyVerdict::needMore;
      return start.startsWith("GOOD") ? HttpRequest::BodyVerdict::accept : HttpRequest::BodyVerdict::refuse;
    };
    return request;
  };
  auto heldRequest = make("/held");
  heldRequest.screenBody = nullptr;
  HttpResponse held = run(heldRequest);
  ASSERT_EQ(held.error, HttpError::None) << held.errorMessage.toStdString();
  ASSERT_EQ(allowance->heldBytes(), large.size());

  // Its first bytes are refused even though the room is full, so it ends as BodyRefused well
  // within its 3 s time-out.
  const HttpResponse refused = run(make("/refused"));
  EXPECT_EQ(refused.error, HttpError::BodyRefused) << refused.errorMessage.toStdString();

  seen.clear();
  auto accepted = make("/accepted");
  // Longer than the default of make(), because this body must wait for room until the hold is
  // reset below.
  accepted.timeout = std::chrono::seconds(30);
  std::optional<HttpResponse> acceptedResponse;
  const auto keep = [](QCoro::Task<HttpResponse> task, std::optional<HttpResponse>& into) -> QCoro::Task<void> {
    into = co_await task;
  };
  auto acceptedDone = keep(client_.send(accepted), acceptedResponse);
  // The screen has run while `held` still has all the room, and the response has not arrived yet.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return !seen.empty(); })) << "screened before the room was free";
  EXPECT_FALSE(acceptedResponse) << "read on without room";
  held.bodyHold.reset();
  ASSERT_TRUE(platform::testing::waitUntil([&] { return acceptedResponse.has_value(); }));
  EXPECT_EQ(acceptedResponse->error, HttpError::None) << acceptedResponse->errorMessage.toStdString();
  EXPECT_EQ(acceptedResponse->body.size(), large.size());
  EXPECT_TRUE(acceptedResponse->body.startsWith("GOOD"));
}

TEST_F(HttpClientTest, bodyCutShortIsATransportErrorNotAPartialSuccess) {
  // 1000 bytes are declared but far fewer are sent before the close.
  server_.setReply("/cut", {200, {{"Content-Length", "1000"}}, R"({"version":9,"countries":[)"});
  const HttpResponse response = run(HttpRequest::get(server_.url(QStringLiteral("/cut"))));
  EXPECT_EQ(response.error, HttpError::Transport);
  EXPECT_FALSE(response.isOk());
}

TEST_F(HttpClientTest, refusedConnectionIsATransportError) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  // Nothing listens on this port, so the connection is refused; no status was ever received, so it
  // stays 0.
  const HttpResponse response = run(HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
  EXPECT_EQ(response.error, HttpError::Transport);
  EXPECT_EQ(response.statusCode, 0);
}

TEST_F(HttpClientTest, cancelTokenAbortsARequestInFlight) {
  server_.setSlowReplies(true);
  auto request = HttpRequest::get(server_.url(QStringLiteral("/never")));
  request.cancelToken = platform::CancelToken::make();
  auto token = request.cancelToken;
  auto task = client_.send(request);
  // The cancel comes only after the server has the request, so the abort hits a request in flight.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return server_.requestCount("/never") == 1; }));
  token->cancel();
  EXPECT_EQ(QCoro::waitFor(std::move(task)).error, HttpError::Cancelled);
  // Already cancelled: no request at all.
  EXPECT_EQ(run(request).error, HttpError::Cancelled);
  // The second, already cancelled request never reached the server.
  EXPECT_EQ(server_.requestCount("/never"), 1);
}

TEST_F(HttpClientTest, invalidUrlOrMethodIsRefusedWithoutSendingAnything) {
  // A relative URL and an empty URL are both refused as InvalidRequest.
  EXPECT_EQ(run(HttpRequest::get(QUrl(QStringLiteral("/relative/only")))).error, HttpError::InvalidRequest);
  EXPECT_EQ(run(HttpRequest::get(QUrl())).error, HttpError::InvalidRequest);
  for (const QByteArray& method :
       {QByteArray("GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET"), QByteArray("PO ST"), QByteArray()}) {
    SCOPED_TRACE(method.toStdString());
    auto request = HttpRequest::get(server_.url(QStringLiteral("/")));
    request.method = method;
    EXPECT_EQ(run(request).error, HttpError::InvalidRequest);
  }
  // None of the invalid requests put a single request on the server.
  EXPECT_TRUE(server_.requests().isEmpty());
}

}  // namespace
