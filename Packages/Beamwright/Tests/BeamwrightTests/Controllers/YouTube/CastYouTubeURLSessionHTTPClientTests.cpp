/*
 * Tests the HTTPS client that posts YouTube lounge requests, mostly against a local server signed
 * by a test certificate authority. The tests check what reaches the wire (path, query, headers and
 * form body) and that any status comes back as a response. They also check which failures become
 * CastErrors: cut, malformed or overlong bodies, certificates the trust store refuses, silence
 * past the time-out, bad URLs and header fields that would break the request. postError runs one
 * post and returns the error it throws.
 */
#include "Beamwright/Internal/Controllers/YouTube/CastYouTubeURLSessionHTTPClient.hpp"

#include "Controllers/YouTube/YouTubeLoopback.hpp"
#include "Support/AsyncTestSupport.hpp"

#include "Beamwright/Public/Core/CastError.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>

namespace beamwright {
namespace {

using testing::LoopbackHTTPSServer;
using testing::YouTubeLoopback;

// `guard` only catches a hang; the post's own time-out is `timeout`.
CastError postError(boost::asio::io_context& io, CastYouTubeHTTPClient& client, CastYouTubeHTTPRequest request,
                    double timeout = 5, std::chrono::seconds guard = std::chrono::seconds(10)) {
  try {
    testing::runAwaitable(io, client.post(std::move(request), timeout), guard);
  } catch (const CastError& error) {
    return error;
  }
  // A post that succeeds is recorded as a test failure; disconnected is returned only to give the
  // caller a value.
  ADD_FAILURE() << "post did not fail";
  return CastError::disconnected();
}

TEST(CastYouTubeURLSessionHTTPClient, postsQueryHeadersAndSortedFormOverVerifiedTLS) {
  YouTubeLoopback loopback([](const auto&) { return LoopbackHTTPSServer::reply(200, "ok"); });
  boost::asio::io_context io;
  auto client = loopback.client();
  // The URL's own ?dropped=1 does not reach the server; the query list replaces it.
  CastYouTubeHTTPRequest request{loopback.server.origin() + "/api/lounge/bc/bind?dropped=1",
                                 {{"RID", "0"}, {"VER", "8"}, {"flag", std::nullopt}},
                                 {{"Origin", "https://example.test/"}, {"X-YouTube-LoungeId-Token", "tok"}},
                                 {{"b", "2"}, {"a", "x y"}}};
  const auto response = testing::runAwaitable(io, client->post(request, 5));

  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.body, "ok");
  const auto requests = loopback.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/lounge/bc/bind");
  // The query keeps the order given, and a nullopt value arrives as an empty string.
  const std::vector<std::pair<std::string, std::string>> query{{"RID", "0"}, {"VER", "8"}, {"flag", ""}};
  EXPECT_EQ(seen.query, query);
  EXPECT_EQ(seen.header("origin"), "https://example.test/");
  EXPECT_EQ(seen.header("x-youtube-loungeid-token"), "tok");
  // The form is sorted by key and a space becomes "+".
  EXPECT_EQ(seen.body, "a=x+y&b=2");
}

TEST(CastYouTubeURLSessionHTTPClient, emptyQueryAndFormSendNeitherQueryNorBody) {
  YouTubeLoopback loopback([](const auto&) { return LoopbackHTTPSServer::reply(204, ""); });
  boost::asio::io_context io;
  auto client = loopback.client();
  const auto response =
      testing::runAwaitable(io, client->post({loopback.server.origin() + "/path?old=query", {}, {}, {}}, 5));

  EXPECT_EQ(response.statusCode, 204);
  const auto seen = loopback.server.requests().at(0);
  // An empty query list removes the URL's own query instead of keeping it, and an empty form sends
  // no body.
  EXPECT_FALSE(seen.hasQuery);
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.header("content-type"), std::nullopt);  // the layer adds none of its own
}

// Any status is an answer: errors and redirects come back as they are, nothing is followed.
TEST(CastYouTubeURLSessionHTTPClient, errorAndRedirectStatusesReturnWithTheirBodies) {
  const std::string html = "<html><body>Not Found</body></html>";
  YouTubeLoopback loopback([&](const YouTubeLoopback::Request& request) {
    if (request.path == "/missing") return LoopbackHTTPSServer::reply(404, html, "text/html");
    // A raw 302 with a Location header tests that redirects are not followed.
    return std::string("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  });
  boost::asio::io_context io;
  auto client = loopback.client();

  const auto missing = testing::runAwaitable(io, client->post({loopback.server.origin() + "/missing", {}, {}, {}}, 5));
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.body, html);

  const auto moved = testing::runAwaitable(io, client->post({loopback.server.origin() + "/moved", {}, {}, {}}, 5));
  EXPECT_EQ(moved.statusCode, 302);
  // The server saw only the two posts, so no request went to /elsewhere.
  EXPECT_EQ(loopback.server.requests().size(), 2u);
}

TEST(CastYouTubeURLSessionHTTPClient, refusesBrokenAndOverlongBodiesWithClearErrors) {
  // Returning nullopt makes the server send nothing, which the time-out test relies on.
  YouTubeLoopback loopback([](const YouTubeLoopback::Request& request) -> std::optional<std::string> {
    if (request.path == "/cut") {
      // Promises 100 bytes, sends 5, closes.
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    }
    if (request.path == "/bad-chunk") {
      return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nbody\r\n0\r\n\r\n");
    }
    return LoopbackHTTPSServer::reply(200, std::string(2048, 'x'));
  });
  boost::asio::io_context io;
  // The client here caps response bodies at 1024 bytes, so the 2048-byte reply for /big is
  // refused.
  auto client = loopback.client(1024);

  const auto cut = postError(io, *client, {loopback.server.origin() + "/cut", {}, {}, {}});
  EXPECT_EQ(cut.kind(), CastError::Kind::requestFailed);
  // A failure below HTTP carries no status code.
  EXPECT_EQ(cut.code(), std::nullopt);
  EXPECT_NE(cut.message().find("ended before it was complete"), std::string::npos) << cut.message();

  const auto badChunk = postError(io, *client, {loopback.server.origin() + "/bad-chunk", {}, {}, {}});
  EXPECT_EQ(badChunk.kind(), CastError::Kind::requestFailed);
  // "zz" is not a hexadecimal chunk size, so the chunked body cannot be read.
  EXPECT_NE(badChunk.message().find("YouTube HTTP request failed"), std::string::npos) << badChunk.message();

  const auto overlong = postError(io, *client, {loopback.server.origin() + "/big", {}, {}, {}});
  EXPECT_EQ(overlong, CastError::requestFailed(std::nullopt, "YouTube HTTP response body exceeds 1024 bytes"));
}

TEST(CastYouTubeURLSessionHTTPClient, refusesServersTheTrustStoreDoesNotVouchFor) {
  struct Case {
    const char* name;
    bool trustServerCA;
    const char* subjectAltNames;
  };
  const Case cases[] = {
      {"certificate signed by another CA", false, "IP:127.0.0.1"},
      {"certificate for another host", true, "DNS:lounge.example.test,IP:127.0.0.2"},
  };
  // In one case the server's certificate comes from a CA the client does not trust. In the other
  // the CA is trusted but the certificate lists a different host name and address; both fail in
  // the handshake.
  for (const auto& testCase : cases) {
    YouTubeLoopback loopback([](const auto&) { return LoopbackHTTPSServer::reply(200, "ok"); },
                             testCase.subjectAltNames);
    testing::TestCertificateAuthority otherAuthority("Someone else's CA");
    CastYouTubeURLSessionHTTPClient::Options options;
    options.trustedCertificateAuthoritiesPEM =
        testCase.trustServerCA ? loopback.authority.certificatePEM() : otherAuthority.certificatePEM();
    CastYouTubeURLSessionHTTPClient client(options);
    boost::asio::io_context io;

    const auto error = postError(io, client, {loopback.server.origin() + "/", {}, {}, {{"k", "v"}}});
    EXPECT_EQ(error.kind(), CastError::Kind::requestFailed) << testCase.name;
    EXPECT_NE(error.message().find("certificate verify failed"), std::string::npos)
        << testCase.name << ": " << error.message();
    EXPECT_TRUE(loopback.server.requests().empty()) << testCase.name << ": no request may reach the server";
  }
}

TEST(CastYouTubeURLSessionHTTPClient, productionClientTrustsOnlyTheSystemStore) {
  YouTubeLoopback loopback([](const auto&) { return LoopbackHTTPSServer::reply(200, "ok"); });
  // A default-constructed client uses the system's CA store, which does not hold the loopback
  // server's test CA.
  CastYouTubeURLSessionHTTPClient client;
  boost::asio::io_context io;

  // Each request loads the system's CA store before it connects: under AddressSanitizer,
  // which unwinds the stack of every allocation, that alone took over 20 s on a busy machine.
  const auto error = postError(io, client, {loopback.server.origin() + "/", {}, {}, {}}, 5, std::chrono::seconds(120));
  EXPECT_EQ(error.kind(), CastError::Kind::requestFailed);
  EXPECT_TRUE(loopback.server.requests().empty());
}

TEST(CastYouTubeURLSessionHTTPClient, silentServerTimesOut) {
  // The server never answers, so only the 0.2 second time-out ends the post.
  YouTubeLoopback loopback([](const auto&) { return std::nullopt; });
  boost::asio::io_context io;
  auto client = loopback.client();

  const auto error = postError(io, *client, {loopback.server.origin() + "/", {}, {}, {}}, 0.2);
  EXPECT_EQ(error, CastError::timeout("YouTube MDX HTTP request"));
}

TEST(CastYouTubeURLSessionHTTPClient, refusesURLsOtherThanHttpsWithAHostBeforeSending) {
  // Plain http, a relative path, no host, a port above 65535, text that is not a URL and user info
  // in the authority are each refused.
  const char* urls[] = {"http://127.0.0.1:1/plain", "/relative", "https:///nohost",
                        "https://127.0.0.1:99999/", "not a url", "https://user:pw@127.0.0.1/"};
  boost::asio::io_context io;
  // No server is needed: each URL is refused before any connection.
  CastYouTubeURLSessionHTTPClient client;
  for (const char* url : urls) {
    EXPECT_EQ(postError(io, client, {url, {}, {}, {}}), CastError::invalidArgument("Invalid YouTube HTTP request URL"))
        << url;
  }
}

// The lounge token comes from a reply: a line break in it must not add a header.
TEST(CastYouTubeURLSessionHTTPClient, refusesHeaderFieldsThatWouldSplitTheRequest) {
  YouTubeLoopback loopback([](const auto&) { return LoopbackHTTPSServer::reply(200, "ok"); });
  boost::asio::io_context io;
  auto client = loopback.client();
  // A CR LF or a NUL byte in a value, a space in a name and an empty name are each refused.
  const std::map<std::string, std::string> headerSets[] = {
      {{"X-YouTube-LoungeId-Token", "tok\r\nX-Injected: 1"}},
      {{"X-YouTube-LoungeId-Token", std::string("tok\0x", 5)}},
      {{"Bad Name", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : headerSets) {
    EXPECT_EQ(postError(io, *client, {loopback.server.origin() + "/", {}, headers, {}}),
              CastError::invalidArgument("Invalid YouTube HTTP header field"))
        << headers.begin()->first;
  }
  // The server saw no request, so every refusal came before a request was sent.
  EXPECT_TRUE(loopback.server.requests().empty());
}

}  // namespace
}  // namespace beamwright
